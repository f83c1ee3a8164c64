#pragma once

#include <QByteArray>
#include <QImage>

namespace vyl::test {

// A channel logo drawn for the fake provider: a coloured badge with the
// channel's number in bold segment digits, different for every id and the
// same on every call. Drawn with shapes only, so it works in a process
// without a GUI application (the hand-run fake provider).
QImage fakeLogo(int channelId, int size = 128);
// The same as PNG bytes.
QByteArray fakeLogoPng(int channelId, int size = 128);

} // namespace vyl::test

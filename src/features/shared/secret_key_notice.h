#pragma once

class QWidget;

namespace vyl {

// Tells the user once per run that passwords are kept for this session only,
// when the key that seals them could not be had from the key store or the
// key file (see SecretBox::keyIsTemporary).
class SecretKeyNotice {
public:
    // Shows the notice in the window of context now, or as soon as the key
    // has been fetched, when it is a key of this session only.
    static void watch(QWidget *context);

private:
    SecretKeyNotice() = delete;
};

} // namespace vyl

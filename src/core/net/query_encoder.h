#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

namespace vyl::query {

// The one encoder of query texts for every client. A name or value keeps
// only the unreserved characters (letters, digits, "-._~"); every other
// byte of its UTF-8 form is percent-encoded. So "+" travels as "%2B" and a
// blank as "%20": web servers read a bare "+" in a query as a blank, which
// would turn a base64 text such as a device key into a different one.
// With Blank::Plus a blank becomes "+" instead (a form component, for
// peers that ask for that form).
enum class Blank { Percent, Plus };
QString encodePart(const QString &value, Blank blank = Blank::Percent);

// "name=value" pairs joined by "&", each part through encodePart.
QString encode(const QList<QPair<QString, QString>> &items);

// A query's items taken fully decoded (callers may hand values in already
// percent-encoded or plain), then encoded as above.
QString encode(const QUrlQuery &query);

// url with the items appended to the query it already has (which is kept as
// its text stands).
void appendTo(QUrl &url, const QUrlQuery &items);

} // namespace vyl::query

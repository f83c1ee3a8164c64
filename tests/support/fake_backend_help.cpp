// "/hilfe/api.php" of the fake backend (no token):
//   ?lang=L        {"ok": true, "themen": [...]}
//   ?t=ID&lang=L   {"ok": true, "titel": ..., "abschnitte": [...]}
//   unknown topic  {"ok": false, "error": "Thema nicht gefunden"}
#include "support/fake_backend.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vyl::test {

namespace {

// State area that setHelpAnswer writes and the route reads. Both build the key as language,
// underscore, topic id or "list", so the two expressions have to stay alike.
const QString kArea = QStringLiteral("hilfe");

// "art" and "text" are present in each paragraph, even when the text is empty; "punkte" and
// "paare" appear only when they hold something. A caller that wants pairs but no points passes {}
// for the third argument.
QJsonObject para(const char *art, const QString &text, const QJsonArray &punkte = {}, const QJsonArray &paare = {})
{
    QJsonObject o{{"art", art}, {"text", text}};
    if (!punkte.isEmpty())
        o.insert("punkte", punkte);
    if (!paare.isEmpty())
        o.insert("paare", paare);
    return o;
}

// The list is uneven on purpose of its data: one id is text, one is the number 7, and the last
// element is a string instead of an object. A client that reads it has to cope with all three.
QJsonObject topics(bool german)
{
    return {{"ok", true},
            {"themen",
             QJsonArray{QJsonObject{{"id", "einrichten"},
                                    {"titel", german ? "Einrichten" : "Setting up"},
                                    {"unter", german ? "Zugangsdaten, Koppeln, erste Schritte"
                                                     : "Access data, pairing, first steps"},
                                    {"symbol", "\U0001F6E0"}},
                        QJsonObject{{"id", 7},
                                    {"titel", german ? "Fernbedienung" : "Remote control"},
                                    {"unter", ""},
                                    {"symbol", ""}},
                        "kein Objekt"}}};
}

// The id is compared as query text, so the numeric id 7 of the list comes back here as "7". The
// sections of "einrichten" cover the odd shapes too: a pair with an empty "was", an unknown "art"
// with and without text, and a last section that has no "absaetze" at all.
QJsonObject topic(const QString &id, bool german)
{
    if (id == QLatin1String("einrichten"))
        return {{"ok", true},
                {"titel", german ? "Einrichten" : "Setting up"},
                {"abschnitte",
                 QJsonArray{
                     QJsonObject{{"titel", german ? "Erste Schritte" : "First steps"},
                                 {"absaetze",
                                  QJsonArray{para("text", german ? "Tragen Sie die Zugangsdaten ein."
                                                                 : "Enter your access data."),
                                             para("liste", "",
                                                  QJsonArray{german ? "Server-Adresse" : "Server address",
                                                             german ? "Benutzername" : "User name", "Passwort"}),
                                             para("merk", german ? "Ohne Tippen: Per Handy koppeln."
                                                                 : "No typing: pair with your phone.")}}},
                     QJsonObject{{"titel", german ? "Tasten" : "Keys"},
                                 {"absaetze", QJsonArray{para("paare", "", {},
                                                              QJsonArray{QJsonObject{{"was", "OK"},
                                                                                     {"text", german ? "ausw\u00E4hlen" : "select"}},
                                                                         QJsonObject{{"was", ""},
                                                                                     {"text", german ? "Zur\u00FCck schlie\u00DFt"
                                                                                                     : "Back closes"}}}),
                                                         para("unbekannt", ""), para("unbekannt", "Sonderfall")}}},
                     QJsonObject{{"titel", german ? "Ende" : "The end"}}}}};
    // A known topic without content: "ok" is true and the array is empty, unlike the error answer
    // for an unknown id below.
    if (id == QLatin1String("7"))
        return {{"ok", true}, {"titel", german ? "Fernbedienung" : "Remote control"}, {"abschnitte", QJsonArray{}}};
    return {{"ok", false}, {"error", "Thema nicht gefunden"}};
}

} // namespace

// Stores a ready answer that replaces the built-in one. An empty topicId stands for the list, so
// ("de", "") is kept as "de_list" and ("de", "7") as "de_7". The body need not be valid JSON, but
// it passes through a QString and so has to be UTF-8 to come back unchanged.
void FakeBackend::setHelpAnswer(const QString &language, const QString &topicId, const QByteArray &body) const
{
    writeState(kArea, language + QLatin1Char('_') + (topicId.isEmpty() ? QStringLiteral("list") : topicId),
               {{"raw", QString::fromUtf8(body)}});
}

void FakeBackend::installHelpRoutes()
{
    route(QStringLiteral("/hilfe/api.php"), false, [this](const FakeHttpServer::Request &req) {
        const QString lang = req.query.queryItemValue(QStringLiteral("lang"));
        const QString id = req.query.queryItemValue(QStringLiteral("t"));
        // The stored answer is looked up before the language and the topic are judged, so a test
        // can also set one for a language or an id the built-in data does not know.
        if (const auto set = readState(kArea, lang + QLatin1Char('_') + (id.isEmpty() ? QStringLiteral("list") : id)))
            return FakeHttpServer::Reply::json(set->value("raw").toString().toUtf8());
        const bool german = lang == QLatin1String("de");
        QJsonObject answer;
        // A language other than de and en, or none, gets a successful but empty answer. With
        // lang=fr and t=7 that is "ok" and an empty "abschnitte", without a "titel"; even an
        // unknown id is no error here.
        if (!german && lang != QLatin1String("en"))
            answer = id.isEmpty() ? QJsonObject{{"ok", true}, {"themen", QJsonArray{}}}
                                  : QJsonObject{{"ok", true}, {"abschnitte", QJsonArray{}}};
        else
            answer = id.isEmpty() ? topics(german) : topic(id, german);
        return FakeHttpServer::Reply::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    });
}

} // namespace vyl::test

# Headers that nearly every file includes and that never change with our
# code: Qt, QCoro and the standard library. Each layer precompiles them once
# (vyl_pch_core / vyl_pch_widgets); the tests reuse one precompiled header per
# layer they link (tests/CMakeLists.txt). Our own headers stay out, so editing
# one of them rebuilds only the files that include it.

set(VYL_PCH_CORE_HEADERS
  <algorithm> <chrono> <functional> <memory> <optional> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QHash> <QJsonArray> <QJsonDocument>
  <QJsonObject> <QList> <QMap> <QObject> <QPointer> <QRegularExpression> <QSet>
  <QString> <QStringList> <QTimer> <QUrl> <QImage>
  <QNetworkAccessManager> <QNetworkReply> <QtConcurrent/QtConcurrentRun>
  <qcoro/qcorotask.h> <qcoro/qcorofuture.h> <qcoro/qcoronetworkreply.h>)

set(VYL_PCH_WIDGET_HEADERS ${VYL_PCH_CORE_HEADERS}
  <QApplication> <QHBoxLayout> <QKeyEvent> <QLabel> <QPainter> <QPushButton>
  <QScrollArea> <QToolButton> <QVBoxLayout> <QWidget>)

set(VYL_PCH_TEST_HEADERS <QTest> <QSignalSpy>)

# Adds the precompiled headers of its layer to target (no-op with VYL_PCH off).
function(vyl_precompile target layer)
  if(NOT VYL_PCH)
    return()
  endif()
  if(layer STREQUAL "core")
    target_precompile_headers(${target} PRIVATE ${VYL_PCH_CORE_HEADERS})
  else()
    target_precompile_headers(${target} PRIVATE ${VYL_PCH_WIDGET_HEADERS})
  endif()
endfunction()

// The headers nearly every file of the Qt code parses, Qt's and QCoro's beside the plain code's:
// compiled once for the build (OMBREL_PCH). Third-party headers only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QFuture>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include "cmake/pch/plain_code.h"

// Headers that most of the application's sources include, compiled once for
// every module (cmake/VeloraModules.cmake). Only headers whose meaning does
// not depend on a module's own definitions belong here.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

// Modules that do not use the widget library still get these when the
// precompiled headers are used; when the compiler refuses them (a module with
// definitions of its own that these headers read), the headers are included
// as text, and only those the module can reach.
#if __has_include(<QWidget>)
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWidget>
#endif

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

#include <qcoro/qcorotask.h>

#pragma once
// Precompiled for every test program: the program's common headers, GoogleTest, GoogleMock,
// QtTest and the harness.
#include <kb_pch.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "harness.h"

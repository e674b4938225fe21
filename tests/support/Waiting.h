#pragma once

// Waiting for a condition in a GoogleTest test. Qt Test's QTRY_*, QVERIFY and QCOMPARE report to
// Qt Test's own log, which a GoogleTest run never reads: a condition that never came ended the
// test early and let it pass. These wait the same way and fail the test.

#include <QTest>

#include <gtest/gtest.h>

// Waits up to `ms` for `condition`; fails the test and returns from it if it never holds.
#define KV9_ASSERT_WITHIN(ms, condition)                                                           \
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, ms))                 \
        << "not within " << (ms) << " ms: " #condition

// Waits up to `ms` for `actual` to equal `expected`, then compares them as ASSERT_EQ does.
#define KV9_ASSERT_EQ_WITHIN(ms, actual, expected)                                                 \
    do {                                                                                           \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, ms);                         \
        ASSERT_EQ(actual, expected) << "not within " << (ms) << " ms";                             \
    } while (false)

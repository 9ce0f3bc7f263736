#include "db/waitcursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QtTest>

namespace {

// The shape on top of the override stack, or -1 when no override is set.
int overrideShape()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor ? int(cursor->shape()) : -1;
}

} // namespace

class TestWaitCursor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QCOMPARE(overrideShape(), -1); }

    void nestedGuardsRestoreInReverseOrder()
    {
        QGuiApplication::setOverrideCursor(QCursor(Qt::IBeamCursor));
        TWaitCursor outer;
        outer.SetHourGlassCursor();
        QCOMPARE(overrideShape(), int(Qt::WaitCursor));
        {
            TWaitCursor inner;
            inner.SetHourGlassCursor();
            QCOMPARE(overrideShape(), int(Qt::WaitCursor));
            inner.RestoreScreenCursor();
            QCOMPARE(overrideShape(), int(Qt::WaitCursor));
        }
        outer.RestoreScreenCursor();
        QCOMPARE(overrideShape(), int(Qt::IBeamCursor));
        QGuiApplication::restoreOverrideCursor();
    }

    // An operation left by an exception must not leave the hourglass behind.
    void destructorRestoresForgottenGuard()
    {
        try {
            TWaitCursor guard;
            guard.SetHourGlassCursor();
            QCOMPARE(overrideShape(), int(Qt::WaitCursor));
            throw std::runtime_error("operation failed");
        } catch (const std::runtime_error &) {
        }
        QCOMPARE(overrideShape(), -1);
    }

    // A restore on every way out may run twice on one path; the second must
    // not take away the cursor of an enclosing guard.
    void repeatedCallsAreHarmless()
    {
        TWaitCursor outer;
        outer.SetHourGlassCursor();
        TWaitCursor inner;
        inner.SetHourGlassCursor();
        inner.SetHourGlassCursor();
        QVERIFY(inner.isActive());
        inner.RestoreScreenCursor();
        inner.RestoreScreenCursor();
        QVERIFY(!inner.isActive());
        QCOMPARE(overrideShape(), int(Qt::WaitCursor));
        outer.RestoreScreenCursor();
        QCOMPARE(overrideShape(), -1);
    }

    void restoreWithoutSetDoesNothing()
    {
        QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
        {
            TWaitCursor guard;
            guard.RestoreScreenCursor();
        }
        QCOMPARE(overrideShape(), int(Qt::CrossCursor));
        QGuiApplication::restoreOverrideCursor();
    }
};

QTEST_MAIN(TestWaitCursor)
#include "tst_waitcursor.moc"

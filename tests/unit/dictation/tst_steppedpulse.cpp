// The stepped pulse shows what a looping, reversing ease-in-out animation shows, to within half
// a step, and changes only when the eased value reaches the next step.
#include "dictation/overlay/steppedpulse.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QSignalSpy>
#include <QTest>

class TestSteppedPulse : public QObject
{
    Q_OBJECT

    // What the looping animation (two NumberAnimations, there and back, InOutQuad) shows.
    static qreal animated(qreal from, qreal to, int duration, qint64 ms)
    {
        const QEasingCurve curve(QEasingCurve::InOutQuad);
        const qint64 way = ms / duration;
        const qreal progress = curve.valueForProgress(qreal(ms % duration) / duration);
        return way % 2 == 0 ? from + (to - from) * progress : to - (to - from) * progress;
    }

private Q_SLOTS:
    void followsTheAnimationInSteps_data()
    {
        QTest::addColumn<qreal>("from");
        QTest::addColumn<qreal>("to");
        QTest::addColumn<int>("duration");
        QTest::addColumn<qreal>("step");
        QTest::addColumn<int>("steps");
        QTest::newRow("warning sign") << 1.0 << 1.15 << 1200 << 0.2 / 8.5 << 7;
        QTest::newRow("step dividing the range") << 0.0 << 1.0 << 500 << 0.25 << 4;
        QTest::newRow("falling range") << 0.8 << 0.3 << 700 << 0.1 << 5;
        QTest::newRow("step larger than the range: only the ends") << 1.0 << 1.2 << 300 << 0.5 << 1;
        QTest::newRow("no step: only the ends") << 1.0 << 1.2 << 300 << 0.0 << 1;
    }
    void followsTheAnimationInSteps()
    {
        QFETCH(qreal, from);
        QFETCH(qreal, to);
        QFETCH(int, duration);
        QFETCH(qreal, step);
        QFETCH(int, steps);
        SteppedPulse pulse;
        pulse.setFrom(from);
        pulse.setTo(to);
        pulse.setDuration(duration);
        pulse.setStep(step);
        QCOMPARE(pulse.stepCount(), steps);
        const qreal stepSize = (to - from) / steps;

        int changes = 0;
        QList<qreal> shown;
        SteppedPulse::Sample previous = pulse.sampleAt(0);
        QCOMPARE(previous.value, from);
        // Three times there and back, every millisecond.
        for (qint64 ms = 1; ms <= 6 * duration; ++ms) {
            const SteppedPulse::Sample sample = pulse.sampleAt(ms);
            const qreal expected = animated(from, to, duration, ms);
            QVERIFY2(qAbs(sample.value - expected) <= qAbs(stepSize) / 2 + 1e-9,
                qPrintable(u"at %1 ms: %2, animated %3"_qs.arg(ms).arg(sample.value).arg(expected)));
            // Every value shown is one of the steps.
            const qreal index = (sample.value - from) / stepSize;
            QVERIFY2(qAbs(index - qRound(index)) < 1e-9, qPrintable(QString::number(sample.value)));
            // It changes exactly when it said it would, and not before.
            QCOMPARE(sample.value != previous.value, ms == previous.nextChangeMs);
            changes += sample.value != previous.value;
            QVERIFY(sample.nextChangeMs > ms);
            if (!shown.contains(sample.value)) {
                shown << sample.value;
            }
            previous = sample;
        }
        // One change per step each way, both ends reached.
        QCOMPARE(changes, 6 * steps);
        QCOMPARE(shown.size(), steps + 1);
        QVERIFY(shown.contains(from) && shown.contains(to));
    }

    // Running, it reaches the far end and comes back, with one change a step and never the
    // same value twice in a row.
    void runsThereAndBack()
    {
        SteppedPulse pulse;
        pulse.setFrom(1.0);
        pulse.setTo(1.15);
        pulse.setDuration(300);
        pulse.setStep(0.05);
        QCOMPARE(pulse.value(), 1.0);
        QSignalSpy changed(&pulse, &SteppedPulse::valueChanged);
        QList<qreal> values;
        connect(&pulse, &SteppedPulse::valueChanged, this, [&] {
            values << pulse.value();
        });
        pulse.setRunning(true);
        QTRY_VERIFY_WITH_TIMEOUT(values.contains(1.15), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(values.last() == 1.0, 10000);
        // A late timer may skip a step on a busy machine, never add one.
        QVERIFY2(values.size() <= 2 * pulse.stepCount(), qPrintable(QString::number(values.size())));
        const auto top = values.indexOf(1.15);
        QVERIFY(std::is_sorted(values.begin(), values.begin() + top + 1));
        QVERIFY(std::is_sorted(values.rbegin(), values.rend() - top));

        // Stopped, it rests at the start and stays there; started again, it starts from there.
        pulse.setRunning(false);
        QCOMPARE(pulse.value(), 1.0);
        changed.clear();
        QCoreApplication::processEvents();
        QVERIFY(changed.isEmpty());
        pulse.setRunning(true);
        QCOMPARE(pulse.value(), 1.0);
        QTRY_VERIFY_WITH_TIMEOUT(pulse.value() > 1.0, 10000);
    }
};

QTEST_GUILESS_MAIN(TestSteppedPulse)
#include "tst_steppedpulse.moc"

// Random numbers for a test that kills at random points, from a random
// start it prints, so that a failure can be run again the same way:
// TARMUNO_RANDOM_START=N gives that start instead of a new one.
#pragma once

#include <QRandomGenerator>
#include <QString>
#include <QtGlobal>

namespace tarmuno::ui::testing {

inline QRandomGenerator randomFromAPrintedStart() {
    bool given = false;
    const quint32 start = qEnvironmentVariable("TARMUNO_RANDOM_START").toUInt(&given);
    const quint32 used = given ? start : QRandomGenerator::global()->generate();
    qInfo("random start %u: TARMUNO_RANDOM_START=%u runs this again", used, used);
    return QRandomGenerator(used);
}

}  // namespace tarmuno::ui::testing

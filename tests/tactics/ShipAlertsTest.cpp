// A ship's alert block: the summary level the interface shows, the mute bytes, and the
// acknowledgement that mutes what only warns.

#include "tactics/ShipAlerts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One call on the block: Set(index, level, mute), or Acknowledge when index is -2.
struct Step {
    int index, level, mute;
};

struct AlertCase {
    const char* what;
    std::vector<Step> steps;
    int summary;
    // Must be listed in ascending order: the check collects indices from 0 upwards and compares
    // whole vectors, so raising 6 before 3 still yields {3, 6}.
    std::vector<int> mutedAlerts; // the indices whose mute byte is set afterwards
};

constexpr int kAcknowledge = -2;

} // namespace

TEST(ShipAlerts, SummaryMutesAndAcknowledgement)
{
    // The third number of a step is the mute request: -1 mutes, 1 unmutes, and 0 keeps the present
    // mute byte as long as the level stays at 2 or above. So 6 raised at 2, acknowledged and
    // raised again with 0 stays muted with summary 0, while 1 brings the summary back to 2.
    const std::vector<AlertCase> cases = {
        {"nothing raised", {}, 0, {}},
        {"a notice is no warning", {{4, 1, 0}}, 0, {}},
        {"a warning", {{6, 2, 0}}, 2, {}},
        {"a critical alert outranks a warning", {{6, 2, 0}, {0, 3, 0}}, 3, {}},
        {"a warning raised muted stays out of the summary", {{6, 2, -1}}, 0, {6}},
        {"acknowledged warnings are muted", {{6, 2, 0}, {3, 2, 0}, {kAcknowledge, 0, 0}}, 0, {3, 6}},
        {"acknowledging leaves critical alerts standing", {{0, 3, 0}, {6, 2, 0}, {kAcknowledge, 0, 0}}, 3, {6}},
        {"a muted warning raised again unchanged stays muted", {{6, 2, 0}, {kAcknowledge, 0, 0}, {6, 2, 0}}, 0, {6}},
        {"raising it with mute 1 unmutes it", {{6, 2, 0}, {kAcknowledge, 0, 0}, {6, 2, 1}}, 2, {}},
        {"an alert that falls to a notice loses its mute", {{6, 2, 0}, {kAcknowledge, 0, 0}, {6, 1, 0}}, 0, {}},
        {"a muted alert that rises to critical counts", {{6, 2, -1}, {6, 3, 0}}, 3, {6}},
        {"an index past the block changes nothing", {{20, 3, 0}}, 0, {}},
    };
    for (const AlertCase& c : cases) {
        // A fresh block for each row, so no level or mute carries over.
        ShipAlerts alerts;
        for (const Step& s : c.steps) {
            if (s.index == kAcknowledge)
                alerts.Acknowledge();
            else
                alerts.Set(s.index, s.level, s.mute);
        }
        EXPECT_EQ(alerts.summary, c.summary) << c.what;
        std::vector<int> muted;
        // Scanning the whole block also catches a mute set on an alert the row never touched.
        for (int i = 0; i < ShipAlerts::kCount; ++i)
            if (alerts.muted[i])
                muted.push_back(i);
        EXPECT_EQ(muted, c.mutedAlerts) << c.what;
    }
}

TEST(ShipAlerts, ADisabledBlockChangesNothing)
{
    ShipAlerts alerts;
    // Raised while still enabled, so the later attempt to clear it has something to lose.
    alerts.Set(6, 2, 0);
    alerts.enabled = false;
    alerts.Set(0, 3, 0);
    alerts.Set(6, 0, 0);
    // Had the disabled block taken both calls, level 0 would read 3, level 6 would read 0 and the
    // summary 3.
    EXPECT_EQ(alerts.level[0], 0);
    EXPECT_EQ(alerts.level[6], 2);
    EXPECT_EQ(alerts.summary, 2);
}

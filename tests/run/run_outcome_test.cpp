// The run's outcome: the first reason is kept, and failures go to the
// outcome in place, the one before back once it is gone.
#include <gtest/gtest.h>

#include "run/run_outcome.h"
#include "run/run_state.h"

TEST(RunOutcome, KeepsTheFirstReasonAndGoesToTheOutcomeInPlace) {
    reset_run_state();
    RunOutcome outer;
    {
        RunOutcomeInPlace in_place(outer);
        EXPECT_FALSE(run_outcome().failed());
        {
            RunOutcome inner;
            RunOutcomeInPlace inner_in_place(inner);
            run_outcome().fail("first");
            run_outcome().fail("second");
            EXPECT_TRUE(inner.failed());
            EXPECT_EQ(inner.first_reason(), "first");
        }
        EXPECT_FALSE(outer.failed());
        run_outcome().fail("outer");
    }
    EXPECT_EQ(outer.first_reason(), "outer");
    // Outside every run: the spare one, emptied with the run state.
    EXPECT_FALSE(run_outcome().failed());
    run_outcome().fail("spare");
    reset_run_state();
    EXPECT_FALSE(run_outcome().failed());
}

/*
 * Checks that a newly constructed object starts without user parameters.
 */
#include <gtest/gtest.h>

#include "protocol/portico.h"

TEST(Portico, FreshObjectHasEmptyRecord) {
  portico::TPortico P(u"", false);
  EXPECT_TRUE(P.Params.User_Params.Empty());
}

/*
 * The tests build a fresh settings object each, drive it through its setters and read back the
 * flags word, the width and the change counter. They pin how culling, shading, winding and the
 * switches share one integer, that refused values leave no trace, and that a copy starts its own
 * count.
 */
#include "qv_PolygonSettings.h"

#include <gtest/gtest.h>

#include "qv_Scene.h"
#include "qv_TestSupport.h"

namespace {

using qv::PolygonSettingsImpl;

TEST(PolygonSettingsDefaults, CullBackCounterClockwiseSmooth) {
  auto settings = qv::makeObject<PolygonSettingsImpl>();
  EXPECT_EQ(settings->getCulling(), PolygonSettingsImpl::CULL_BACK);
  EXPECT_EQ(settings->getWinding(), PolygonSettingsImpl::WINDING_CCW);
  EXPECT_EQ(settings->getShading(), PolygonSettingsImpl::SHADE_SMOOTH);
  EXPECT_EQ(settings->getFlags(), 0);
  EXPECT_EQ(settings->getLineWidth(), 1.0f);
  EXPECT_EQ(settings->getO3DType(), 0x10011);
}

TEST(PolygonSettingsSetters, StoreFlagsAndCountEveryChangeWithoutSceneVersion) {
  auto settings = qv::makeObject<PolygonSettingsImpl>();
  int32_t version = qv::SceneImpl::g_globalVer.load();
  settings->setCulling(PolygonSettingsImpl::CULL_NONE);
  settings->setShading(PolygonSettingsImpl::SHADE_FLAT);
  settings->setWinding(PolygonSettingsImpl::WINDING_CW);
  settings->setTwoSidedLightingEnable(true);
  settings->setLocalCameraLightingEnable(true);
  settings->setPerspectiveCorrectionEnable(true);
  EXPECT_EQ(settings->getFlags(), 0x7E);
  EXPECT_EQ(settings->getCulling(), PolygonSettingsImpl::CULL_NONE);
  settings->setCulling(PolygonSettingsImpl::CULL_FRONT);
  settings->setTwoSidedLightingEnable(false);
  // 0x7E becomes 0x3D: the last two setters set bit 0 and clear bits 1 and 6, while the other four
  // settings stay as they were.
  EXPECT_EQ(settings->getFlags(), 0x3D);
  // Six setters before the first flags check and two after it give 8.
  EXPECT_EQ(settings->getChangeCounter(), 8);
  EXPECT_EQ(qv::SceneImpl::g_globalVer.load(), version);
}

TEST(PolygonSettingsSetters, RefuseValuesOutsideTheirRange) {
  auto settings = qv::makeObject<PolygonSettingsImpl>();
  EXPECT_QV_THROW(settings->setCulling(163), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_QV_THROW(settings->setShading(166), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_QV_THROW(settings->setWinding(167), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_QV_THROW(settings->setLineWidth(0.0f), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "width <= 0");
  // A refused value must be caught before anything is stored or counted.
  EXPECT_EQ(settings->getChangeCounter(), 0);
  EXPECT_EQ(settings->getFlags(), 0);
}

TEST(PolygonSettingsDuplicate, CopiesWidthAndFlagsWithFreshCounter) {
  auto settings = qv::makeObject<PolygonSettingsImpl>();
  settings->setLineWidth(3.0f);
  settings->setWinding(PolygonSettingsImpl::WINDING_CW);
  // duplicate() hands back a base pointer, hence the cast.
  auto copy = boost::static_pointer_cast<PolygonSettingsImpl>(settings->duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getLineWidth(), 3.0f);
  EXPECT_EQ(copy->getWinding(), PolygonSettingsImpl::WINDING_CW);
  // The source has counted changes by now, but its copy starts from 0.
  EXPECT_EQ(copy->getChangeCounter(), 0);
}

}  // namespace

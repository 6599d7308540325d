// The application's kit: what Korvex.exe links to hand a downloaded release over to
// Korvex-Updater.exe, to answer the updater's self-test and to read the outcome after it
// was started again. korvex-app.dll offers the same through a C interface (korvex_app.h).
#pragma once

#include "app/refresh_updater.hpp"
#include "app/self_test.hpp"
#include "errors/refusal.hpp"
#include "handover/check_release.hpp"
#include "handover/hand_over.hpp"
#include "handover/kit_key.hpp"
#include "jobstate/after_update.hpp"
#include "jobstate/release_record.hpp"
#include "jobstate/update_in_progress.hpp"
#include "online/check_for_update.hpp"
#include "online/download_release.hpp"
#include "online/feed_freshness.hpp"
#include "online/update_now.hpp"

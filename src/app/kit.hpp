// The application's kit: what Korvex.exe links to hand a downloaded release over to
// Korvex-Updater.exe, to answer the updater's self-test and to read the outcome after it
// was started again. korvex-app.dll offers the same through a C interface (korvex_app.h).
#pragma once

#include "app/after_update.hpp"
#include "app/check_for_update.hpp"
#include "app/check_release.hpp"
#include "app/download_release.hpp"
#include "app/feed_freshness.hpp"
#include "app/hand_over.hpp"
#include "app/kit_key.hpp"
#include "app/refresh_updater.hpp"
#include "app/release_record.hpp"
#include "app/self_test.hpp"
#include "app/update_in_progress.hpp"
#include "app/update_now.hpp"
#include "errors/refusal.hpp"

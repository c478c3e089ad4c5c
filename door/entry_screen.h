// The record entry and edit screen: adds a new record (A at the main menu) or revises the
// record that browse or search handed over (EditRequested and ReviseMode set).
#pragma once

#include "door/db_layer.h"
#include "door/session.h"
#include "screen/screen_kit.h"

namespace door {

void RecordEntryScreen(Session& s, DbLayer& db, vor::ScreenKit& kit);

}  // namespace door

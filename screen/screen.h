// All of ScreenKit in one include.
#pragma once

#include "screen/clock.h"
#include "screen/cp437.h"
#include "screen/dates.h"
#include "screen/edit_commands.h"
#include "screen/file_search.h"
#include "screen/keys.h"
#include "screen/line_editor.h"
#include "screen/memo_editor.h"
#include "screen/pick_list.h"
#include "screen/screen_kit.h"
#include "screen/text_ops.h"

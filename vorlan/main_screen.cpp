/*
 * Paints the fixed parts of the screen: frame, dividers, menu bar, mode markers and short notices.
 * The texts are built once, on first use, and laid out so that string offsets match screen
 * columns; the drawing functions place them with the attributes SelectColours has put in the
 * session, so that has to run first. Larger repaints are made of smaller ones: clearing the data
 * area ends with the lower divider, and each notice begins by clearing the data area.
 */
#include "vorlan/main_screen.h"

#include "screen/cp437.h"

namespace door {

using vor::Cp437;

namespace {

// Takes a string rather than a char because a box-drawing character is several bytes long until
// Cp437 has converted it.
std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out.append(piece);
  return out;
}

// A length beyond the end gives the whole text, and an empty text stays empty.
std::string CutTo(std::string_view text, std::size_t length) {
  return std::string(text.substr(0, length));
}

constexpr char kSwitch = '\x01';  // WriteAtFlex: changes between the two attributes

// Notices start at column 13 (16 for the toggled-off one) and end by column 79, inside
// the frame.
constexpr int kNoticeColumn = 13;
// Columns 13 to 79 make 67 characters; with the 14 of kReturning taken off, 53 are left for the
// text before it.
constexpr std::size_t kNoticeWidth = 79 - kNoticeColumn + 1;
constexpr std::string_view kReturning = ", returning...";
constexpr std::string_view kToggledOff = ". VORLAN IS NOW TOGGLED OFF! ";
// Columns 16 to 79 make 64 characters; the fixed ending takes 29, which leaves 35 for the text.
constexpr std::size_t kToggledOffWidth = 79 - 16 + 1 - kToggledOff.size();

}  // namespace

const std::string& TimingTemplate() {
  static const std::string text = [] {
    std::string t(67, ' ');
    // Takes screen columns: the template starts at column 3, so column 10 is offset 7. Each piece
    // replaces as many blanks as it is long, which keeps the length at 67.
    auto put = [&t](int col, std::string_view piece) { t.replace(col - 3, piece.size(), piece); };
    put(3, "Start:");
    put(10, "../../..");
    put(19, "\x07");
    put(21, "..:..");
    put(28, "Stop:");
    put(34, "../../..");
    put(43, "\x07");
    put(45, "..:..");
    put(53, "ET:");
    put(57, "..:..");
    put(65, "Time:");
    return t;
  }();
  return text;
}

// 1 + 27 + 14 + 37 + 1 characters make the full 80 columns, the end pieces replacing the frame's
// sides.
const std::string& MemoDivider() {
  static const std::string text =
      Cp437("╞" + Repeat("═", 27) + "< MEMO FIELD >" + Repeat("═", 37) + "╡");
  return text;
}

const std::string& MemoDividerMiddle() {
  // Offset 15 is column 16, which holds only because the converted divider has one byte per
  // column.
  static const std::string text = MemoDivider().substr(15, 49);
  return text;
}

const std::string& LowerDivider() {
  static const std::string text = Cp437("╞" + Repeat("═", 78) + "╡");
  return text;
}

const std::string& RecordKeysHelpLine(const Session& s) {
  static const std::string local =
      "Use keypad keys to browse, <D> to delete, <P> to print, <ENTER> to select.";
  static const std::string door = "Use keypad keys to browse, <D> to delete, <ENTER> to select.";
  return s.DoorMode ? door : local;
}

// Each bar shows 50 characters, columns 11 to 60, not counting the switch characters, and the
// blanks stand where the other entries would be. One bar therefore fully covers another. The
// marker columns depend on these widths: Add starts at column 24 and its "<   >" at 28, so a
// changed text means changing the constants too.
const std::string& MenuBarText(MenuBar bar) {
  static const std::string esc = std::string("[") + kSwitch + "ESC" + kSwitch + "] exit   ";
  static const std::string add = std::string(1, kSwitch) + "A" + kSwitch + "dd <   >";
  static const std::string search = std::string(1, kSwitch) + "S" + kSwitch + "earch <   >";
  static const std::string browse = std::string(1, kSwitch) + "B" + kSwitch + "rowse <   >";
  // Columns 11-23 ESC part, 24-32 Add, 35-46 Search, 49-60 Browse; blanks elsewhere.
  static const std::string main = esc + add + "  " + search + "  " + browse;
  static const std::string addBar = esc + add + std::string(28, ' ');
  static const std::string searchBar = esc + std::string(11, ' ') + search + std::string(14, ' ');
  static const std::string browseBar = esc + std::string(25, ' ') + browse;
  switch (bar) {
    case MenuBar::Main: return main;
    case MenuBar::Add: return addBar;
    case MenuBar::Search: return searchBar;
    case MenuBar::Browse: return browseBar;
  }
  // Reached only with a value outside the four enumerators.
  return main;
}

void SelectColours(Session& s) {
  // MonoColours wins over FileColours, and the screen's own ability counts only when neither is
  // set.
  const bool configured = s.MonoColours ? false : (s.FileColours ? true : s.ColourScreen);
  if (configured) {
    s.AlertAttr = s.ConfigAlertAttr;
    s.HighlightAttr = s.ConfigHighlightAttr;
    s.NormalAttr = s.ConfigNormalAttr;
    s.HeaderAttr = s.ConfigHeaderAttr;
  } else {
    s.AlertAttr = 15;
    s.HighlightAttr = 15;
    s.NormalAttr = 7;
    s.HeaderAttr = 112;
  }
  // Built from the attributes chosen above, so this has to follow both branches.
  s.MenuBarAttrs = {s.NormalAttr, s.HighlightAttr};
  s.PickColours = {s.NormalAttr, s.NormalAttr, s.NormalAttr,
                   s.HeaderAttr, s.NormalAttr, s.HighlightAttr};
}

// The frame goes first, because both dividers overwrite its side characters at columns 1 and 80.
void DrawMainScreen(const Session& s, vor::ScreenKit& kit) {
  vor::DrawFrame(kit, 1, 1, 80, 24, s.NormalAttr, s.HeaderAttr, " " + s.LogTitle + " ");
  vor::WriteAt(kit, TimingTemplate(), 2, 3, s.HighlightAttr);
  vor::WriteAt(kit, MemoDivider(), 10, 1, s.NormalAttr);
  DrawLowerDivider(s, kit);
  vor::WriteAtFlex(kit, MenuBarText(MenuBar::Main), 23, 11, s.NormalAttr, s.HighlightAttr);
}

void DrawLowerDivider(const Session& s, vor::ScreenKit& kit) {
  vor::WriteAt(kit, LowerDivider(), 21, 1, s.NormalAttr);
  // 78 blanks from column 2 spare the frame's sides. Any prompt on row 22 is lost here, so prompts
  // are written afterwards.
  vor::WriteAt(kit, std::string(78, ' '), 22, 2, s.NormalAttr);
}

// Row 10 is skipped, so whoever writes over the memo divider has to restore it.
void ClearDataArea(const Session& s, vor::ScreenKit& kit) {
  const std::string blanks(78, ' ');
  for (int row = 3; row <= 9; ++row) vor::WriteAt(kit, blanks, row, 2, s.NormalAttr);
  for (int row = 11; row <= 21; ++row) vor::WriteAt(kit, blanks, row, 2, s.NormalAttr);
  DrawLowerDivider(s, kit);
}

// Unlike DrawMainScreen, writes neither the timing template nor the menu bar.
void RedrawMainFrame(const Session& s, vor::ScreenKit& kit) {
  vor::DrawFrame(kit, 1, 1, 80, 24, s.NormalAttr, s.HeaderAttr, " " + s.LogTitle + " ");
  vor::WriteAt(kit, MemoDivider(), 10, 1, s.NormalAttr);
  ClearDataArea(s, kit);
}

// The notice and the hidden cursor both remain after the return; a caller that wants the cursor
// back has to show it.
void ShowNotice(const Session& s, vor::ScreenKit& kit, std::string_view text) {
  const std::string shown = CutTo(text, kNoticeWidth);
  vor::HideCursor(kit);
  ClearDataArea(s, kit);
  vor::WriteAt(kit, shown, 6, kNoticeColumn, s.HighlightAttr);
}

void NoticeReturning(const Session& s, vor::ScreenKit& kit, std::string_view text) {
  // Cutting the text to 53 first means the cut in ShowNotice never reaches the ending.
  ShowNotice(s, kit, CutTo(text, kNoticeWidth - kReturning.size()) + std::string(kReturning));
  vor::Delay(kit, 2000);
}

void NoticeWhole(const Session& s, vor::ScreenKit& kit, std::string_view text) {
  // A text of 53 characters still gets the ending; one of 54 is shown alone, and is cut only
  // beyond 67.
  if (text.size() + kReturning.size() <= kNoticeWidth) {
    NoticeReturning(s, kit, text);
    return;
  }
  ShowNotice(s, kit, text);
  vor::Delay(kit, 2000);
}

void NoticeToggledOff(const Session& s, vor::ScreenKit& kit, std::string_view text) {
  const std::string shown = CutTo(text, kToggledOffWidth);
  vor::HideCursor(kit);
  ClearDataArea(s, kit);
  vor::WriteAt(kit, shown + std::string(kToggledOff), 6, 16, s.HighlightAttr);
  vor::Delay(kit, 2000);
}

void DrawMenuBar(const Session& s, vor::ScreenKit& kit) {
  if (s.MainMenuActive) {
    vor::WriteAtFlex(kit, MenuBarText(MenuBar::Main), 23, 11, s.NormalAttr, s.HighlightAttr);
    return;
  }
  // The order matters when several modes are on. Each bar covers the one before, marker included,
  // so with SearchMode and RecordOpen both set the Add bar is what stays visible. With no mode on,
  // row 23 is left as it was.
  const struct {
    bool on;
    MenuBar bar;
    int col;
  } modes[] = {{s.SearchMode, MenuBar::Search, kSearchMarkerCol},
               {s.RecordOpen, MenuBar::Add, kAddMarkerCol},
               {s.BrowseMode, MenuBar::Browse, kBrowseMarkerCol}};
  for (const auto& m : modes) {
    if (!m.on) continue;
    vor::WriteAtFlex(kit, MenuBarText(m.bar), 23, 11, s.NormalAttr, s.HighlightAttr);
    // Written after the bar, whose own "<   >" occupies the same five columns.
    vor::WriteAt(kit, "<ON >", 23, m.col, s.HighlightAttr);
  }
}

// Writes just the markers, not the names beside them, so it relies on a bar with all three entries
// being on row 23 already.
void DrawModeToggles(const Session& s, vor::ScreenKit& kit) {
  const struct {
    bool on;
    int col;
  } modes[] = {{s.SearchMode, kSearchMarkerCol},
               {s.RecordOpen, kAddMarkerCol},
               {s.BrowseMode, kBrowseMarkerCol}};
  for (const auto& m : modes) {
    if (m.on)
      vor::WriteAt(kit, "<ON >", 23, m.col, s.HighlightAttr);
    else
      vor::WriteAt(kit, "<OFF>", 23, m.col, s.NormalAttr);
  }
}

}  // namespace door

/*
 * Defines the typed back-end tests once, and each driver instantiates them over its own back end.
 * Each test builds fresh windows from the stored descriptions through the fixture's Main() or
 * About(), acts through the driver as a user would, and checks both the model and what the native
 * widgets show. Events reach the fixture's Recorder by handler name. rec.extra attaches extra code
 * to a named event, and rec.Count counts how often an event arrived. d.Pump() runs before checks
 * that a late event did or did not arrive. Every test must also be listed in
 * REGISTER_TYPED_TEST_SUITE_P at the end.
 */
#pragma once
// The tests of the contract (conformance.h). Included once by each back end's
// driver, which instantiates them.
#include <set>
#include <stdexcept>

#include "conformance.h"

namespace vesmira::widgets::conformance {

using std::string;
using Strings = std::vector<string>;

// The controls that stretch with the main window: its edits, lists and memo.
const std::set<string> kMainWiden = {"InputFileNameEdit", "InputFileFormatComboBox", "OutputFileNameEdit",
                                     "OutputFileFormatComboBox", "OutputMemo"};

// Ascending by the tab_order values in the stored main description, 0 to 11; the two must change
// together.
const Strings kMainTabOrder = {"InputFileNameEdit",        "OutputFileNameEdit",     "ConvertButton",
                               "OpenInputButton",          "OpenOutputButton",       "OutputMemo",
                               "OpenOutputFileCheckBox",   "OutputFileComboBox",     "InputFileFormatComboBox",
                               "OutputFileFormatComboBox", "AboutButton",            "InputFileAutodetectCheckBox"};
// Tab orders 1, 3, 4 and 5; the About window's labels are not in the walk.
const Strings kAboutTabOrder = {"OKButton", "SysInfoMemo", "VesmiraDescriptionMemo", "ImageControl1"};

// Uses the same left, top, width, height order as ControlDescription, so driver geometry compares
// directly with the stored values.
TRect Described(const ControlDescription& c) { return {c.left, c.top, c.width, c.height}; }

TYPED_TEST_P(BackendConformance, WindowsAreBuiltAsDescribed) {
  auto& d = this->driver_;
  struct Case {
    DescribedForm& form;
    const FormDescription& description;
  };
  for (const Case& c : {Case{this->Main(), resources::ConverterFormDescription()},
                        Case{this->About(), resources::AboutFormDescription()}}) {
    // Each form is freshly built and not yet shown, so its caption and geometry are those of the
    // description before any resize.
    EXPECT_EQ(d.Caption(c.form), string(c.description.caption));
    EXPECT_FALSE(d.Showing(c.form));
    // Counts must match before the loop dereferences FindControl for each described name.
    ASSERT_EQ(c.form.Controls().size(), c.description.controls.size());
    for (const ControlDescription& cd : c.description.controls) {
      const TControl& control = *c.form.FindControl(cd.name);
      EXPECT_EQ(d.Geometry(control), Described(cd)) << cd.name;
      EXPECT_EQ(d.Visible(control), cd.visible) << cd.name;
      EXPECT_TRUE(d.Enabled(control)) << cd.name;
      // Only kinds with their own caption text are compared; edits, lists and memos have none in
      // the description.
      if (cd.kind == ControlKind::Label || cd.kind == ControlKind::Button || cd.kind == ControlKind::CheckBox) {
        EXPECT_EQ(d.Text(control), control.Text()) << cd.name;
      }
    }
  }
  // Main() and About() build new forms, replacing the ones checked in the loop.
  EXPECT_EQ(d.Text(this->Main().template Get<TLabel>("InputFileNameLabel")), "Input filename");
  EXPECT_EQ(d.Text(this->About().template Get<TLabel>("WebLinkLabel")), string(resources::WebAddress()));
}

TYPED_TEST_P(BackendConformance, ModelChangesAreShownAndRaiseNoEvent) {
  auto& d = this->driver_;
  auto& main = this->Main();
  d.Show(main);
  auto& notice = main.template Get<TLabel>("InputFileFormatUTF8Label");
  auto& convert = main.template Get<TButton>("ConvertButton");
  auto& about = main.template Get<TButton>("AboutButton");
  // Changes made from code show at once on the native side, without a Pump.
  notice.SetVisible(true);
  convert.SetVisible(false);
  about.SetEnabled(false);
  EXPECT_TRUE(d.Visible(notice));
  EXPECT_FALSE(d.Visible(convert));
  EXPECT_FALSE(d.Enabled(about));
  about.SetEnabled(true);
  convert.SetVisible(true);
  EXPECT_TRUE(d.Enabled(about));
  EXPECT_TRUE(d.Visible(convert));
  main.SetCaption("Vesmira ąčęėįšųūž");
  EXPECT_EQ(d.Caption(main), "Vesmira ąčęėįšųūž");
  // An ampersand is shown as it is: it marks no shortcut.
  about.SetText("A & B");
  EXPECT_EQ(d.Text(about), "A & B");
  about.SetBounds(500, 290, 90, 30);
  EXPECT_EQ(d.Geometry(about), (TRect{500, 290, 90, 30}));
  d.Pump();
  // The streamed front() is evaluated only when the check fails, which is when events is not
  // empty.
  EXPECT_TRUE(this->rec_.events.empty()) << this->rec_.events.front();
}

TYPED_TEST_P(BackendConformance, AnchoredControlsFollowTheWindowSize) {
  auto& d = this->driver_;
  auto& main = this->Main();
  d.Show(main);
  struct Growth {
    int dw, dh;
  };
  // The growths include shrinking and no change. Each resize is absolute, counted from the 640 by
  // 480 client size the description was laid out for.
  for (const Growth g : {Growth{200, 100}, Growth{-100, -60}, Growth{35, 0}, Growth{0, 44}, Growth{0, 0}}) {
    d.Resize(main, 640 + g.dw, 480 + g.dh);
    for (const ControlDescription& cd : resources::ConverterFormDescription().controls) {
      TRect expected = Described(cd);
      // Example for 200, 100: InputFileNameEdit goes from 625 to 825 wide, and the memo from 625
      // by 137 to 825 by 237. Controls with default anchors keep their stored rectangles.
      if (kMainWiden.count(string(cd.name))) expected.width += g.dw;
      if (cd.name == "OutputMemo") expected.height += g.dh;
      EXPECT_EQ(d.Geometry(*main.FindControl(cd.name)), expected) << cd.name << " at " << g.dw << "," << g.dh;
    }
  }
  // Anchored right only, it moves; without anchors it stays where it was put.
  auto& about_button = main.template Get<TButton>("AboutButton");
  auto& convert = main.template Get<TButton>("ConvertButton");
  about_button.SetAnchors(akRight | akBottom);
  convert.SetAnchors(0);
  d.Resize(main, 700, 520);
  // At 640 by 480 the button's right and bottom gaps were 15 and 167. At 700 by 520 that puts it
  // at 700 - 15 - 81 = 604 and 520 - 167 - 33 = 320.
  EXPECT_EQ(d.Geometry(about_button), (TRect{604, 320, 81, 33}));
  EXPECT_EQ(d.Geometry(convert), (TRect{160, 280, 137, 33}));
  // Bounds set while the window is larger count from there.
  auto& memo = main.template Get<TMemo>("OutputMemo");
  memo.SetBounds(8, 328, 600, 100);
  d.Resize(main, 720, 530);
  // Set while the window was 700 by 520, the memo grows by 20 and 10 when the window grows to 720
  // by 530.
  EXPECT_EQ(d.Geometry(memo), (TRect{8, 328, 620, 110}));
  // A new client size from code moves the anchored edges as the user's does:
  // back at the size it was put at, the memo is as it was put.
  d.Resize(main, 640, 480);
  main.SetClientSize(700, 520);
  // Shrinking to 640 by 480 took 80 and 50 off (540 by 60), and the code-set 700 by 520 adds 60
  // and 40 back, giving the 600 by 100 it was set to. The input edit, anchored from the start, is
  // 625 + 60 = 685 wide.
  EXPECT_EQ(d.Geometry(memo), (TRect{8, 328, 600, 100}));
  EXPECT_EQ(d.Geometry(main.template Get<TEdit>("InputFileNameEdit")), (TRect{8, 24, 685, 25}));
  EXPECT_EQ(d.Geometry(main.template Get<TLabel>("InputFileNameLabel")), (TRect{8, 8, 185, 17}));

  // The About window's controls all keep their places.
  auto& about = this->About();
  d.Show(about);
  d.Resize(about, 600, 500);
  for (const ControlDescription& cd : resources::AboutFormDescription().controls)
    EXPECT_EQ(d.Geometry(*about.FindControl(cd.name)), Described(cd)) << cd.name;
  about.Hide();
}

TYPED_TEST_P(BackendConformance, AListRaisesOneEventPerChangeFromEitherSide) {
  auto& d = this->driver_;
  auto& rec = this->rec_;
  auto& main = this->Main();
  auto& list = main.template Get<TComboBox>("InputFileFormatComboBox");
  const string event = "InputFileFormatComboBoxChange";

  // Adding items to the empty list selects none, on either side.
  for (const char* item : {"ASCII", "772/774/775", "770 (IBM Baltic)", "Ąčęėįšųūž"}) list.Items().Add(item);
  d.Pump();
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(d.ItemIndex(list), -1);
  EXPECT_EQ(d.Items(list), (Strings{"ASCII", "772/774/775", "770 (IBM Baltic)", "Ąčęėįšųūž"}));
  EXPECT_TRUE(rec.events.empty());

  // From code: the model's own event, once; the widget adds none.
  list.SetItemIndex(1);
  d.Pump();
  // One event from code, counted after the pump, so a second one echoed by the native widget would
  // show here.
  EXPECT_EQ(rec.Count(event), 1);
  EXPECT_EQ(d.ItemIndex(list), 1);

  // The user: one event each, and the model holds the choice.
  d.Show(main);
  d.Select(list, 2);
  EXPECT_EQ(list.ItemIndex(), 2);
  EXPECT_EQ(rec.Count(event), 2);
  d.Select(list, 3);
  EXPECT_EQ(list.ItemIndex(), 3);
  EXPECT_EQ(rec.Count(event), 3);

  // Clearing leaves no selection and says nothing; filling again selects nothing.
  list.Clear();
  d.Pump();
  EXPECT_EQ(d.Items(list), Strings{});
  EXPECT_EQ(d.ItemIndex(list), -1);
  EXPECT_EQ(list.ItemIndex(), -1);
  list.Items().Add("ASCII");
  d.Pump();
  EXPECT_EQ(d.ItemIndex(list), -1);
  EXPECT_EQ(list.ItemIndex(), -1);
  // Still 3: neither clearing nor refilling raised the event.
  EXPECT_EQ(rec.Count(event), 3);
}

TYPED_TEST_P(BackendConformance, AHandlerChangingTheListDuringTheUsersChoiceIsNotEchoed) {
  auto& d = this->driver_;
  auto& main = this->Main();
  auto& list = main.template Get<TComboBox>("OutputFileComboBox");
  for (const char* item : {"a", "b", "c"}) list.Items().Add(item);
  list.SetItemIndex(0);
  // The handler refuses "c" and puts "a" back.
  this->rec_.extra["OutputFileComboBoxChange"] = [&](TObject*) {
    if (list.ItemIndex() == 2) list.SetItemIndex(0);
  };
  // SetItemIndex(0) above raised one event before the handler existed; clearing it makes the count
  // start from the user's choice.
  this->rec_.events.clear();
  d.Show(main);
  d.Select(list, 2);
  // The user's event, then the handler's own: two, not three.
  EXPECT_EQ(this->rec_.Count("OutputFileComboBoxChange"), 2);
  // Both the model and the widget end at a, the handler's choice, rather than the user's c.
  EXPECT_EQ(list.ItemIndex(), 0);
  EXPECT_EQ(d.ItemIndex(list), 0);
}

TYPED_TEST_P(BackendConformance, ACheckBoxRaisesOneEventPerChange) {
  auto& d = this->driver_;
  auto& rec = this->rec_;
  auto& main = this->Main();
  auto& box = main.template Get<TCheckBox>("OpenOutputFileCheckBox");
  const string event = "OpenOutputFileCheckBoxChange";
  d.Show(main);
  // A mouse click and a Space press each toggle the box once and raise one event.
  d.Click(box);
  EXPECT_TRUE(box.IsChecked());
  EXPECT_TRUE(d.Checked(box));
  EXPECT_EQ(rec.Count(event), 1);
  d.Press(box, Key::Space);
  EXPECT_FALSE(box.IsChecked());
  EXPECT_FALSE(d.Checked(box));
  EXPECT_EQ(rec.Count(event), 2);

  // From code: the model's event when the state changes, none from the widget.
  box.SetIsChecked(true);
  d.Pump();
  EXPECT_TRUE(d.Checked(box));
  // After the two toggles the box was unchecked, so this is a real change and raises event 3. The
  // repeat at the same state raises none.
  EXPECT_EQ(rec.Count(event), 3);
  box.SetIsChecked(true);
  d.Pump();
  EXPECT_EQ(rec.Count(event), 3);
  // A handler that refuses the user's tick: the box shows the model's state.
  rec.extra[event] = [&](TObject*) { box.SetIsChecked(true); };
  // The click unchecks the box and the handler checks it again, so the widget must show the
  // model's final true state.
  d.Click(box);
  EXPECT_TRUE(box.IsChecked());
  EXPECT_TRUE(d.Checked(box));
}

TYPED_TEST_P(BackendConformance, TextTravelsAsUtf8BothWays) {
  auto& d = this->driver_;
  auto& main = this->Main();
  auto& edit = main.template Get<TEdit>("OutputFileNameEdit");
  auto& memo = main.template Get<TMemo>("OutputMemo");
  d.Show(main);
  edit.SetText("/home/žąsis/Ąžuolų šaknys.txt");
  EXPECT_EQ(d.Text(edit), "/home/žąsis/Ąžuolų šaknys.txt");
  // Typing replaces the whole text, and the model then holds it.
  d.Type(edit, "ėį.txt");
  EXPECT_EQ(edit.Text(), "ėį.txt");
  EXPECT_EQ(d.Text(edit), "ėį.txt");

  memo.Lines().Add("Pirmoji eilutė");
  memo.Lines().Add("");
  memo.Lines().Add("Antroji – ūžia");
  // Memo lines are joined with a bare newline, and an empty line keeps its place.
  EXPECT_EQ(d.Text(memo), "Pirmoji eilutė\n\nAntroji – ūžia");
  d.Type(memo, "a\nšb");
  // Typed text is split at newlines into model lines.
  EXPECT_EQ(memo.Lines().Lines(), (Strings{"a", "šb"}));
  memo.Lines().Clear();
  EXPECT_EQ(d.Text(memo), "");
  d.Pump();
  // No event is recorded: the edit and memo have no change handlers in the description.
  EXPECT_TRUE(this->rec_.events.empty());
}

// The input name box: what the program put there is what Convert reads, so
// the user can focus it and select its text but not type into it.
TYPED_TEST_P(BackendConformance, AReadOnlyBoxShowsTheProgramsTextAndRefusesTyping) {
  auto& d = this->driver_;
  auto& main = this->Main();
  auto& input = main.template Get<TEdit>("InputFileNameEdit");
  // ASSERT, because every later step relies on the read-only flag from the description.
  ASSERT_TRUE(input.ReadOnly()) << "as the stored description says";
  EXPECT_FALSE(main.template Get<TEdit>("OutputFileNameEdit").ReadOnly());
  d.Show(main);
  input.SetText("/home/žąsis/pirmas.txt");
  d.Type(input, "kitas.txt");
  EXPECT_EQ(input.Text(), "/home/žąsis/pirmas.txt");
  EXPECT_EQ(d.Text(input), "/home/žąsis/pirmas.txt");
  // It keeps its place in the tab order, and the focus Type gave it.
  EXPECT_EQ(d.TabWalk(main, 3), (Strings{"InputFileNameEdit", "OutputFileNameEdit", "ConvertButton"}));
  input.SetText("/tmp/antras.txt");
  EXPECT_EQ(d.Text(input), "/tmp/antras.txt");

  // The property both ways: writable, the same typing is taken.
  input.SetReadOnly(false);
  d.Type(input, "kitas.txt");
  EXPECT_EQ(input.Text(), "kitas.txt");
  EXPECT_EQ(d.Text(input), "kitas.txt");
  input.SetReadOnly(true);
  d.Type(input, "vėl.txt");
  // Read-only again, the typing is refused and the last accepted text stays.
  EXPECT_EQ(input.Text(), "kitas.txt");
  EXPECT_EQ(d.Text(input), "kitas.txt");
  d.Pump();
  EXPECT_TRUE(this->rec_.events.empty());
}

TYPED_TEST_P(BackendConformance, ClicksReachButtonsAndTheLinkButNotDisabledButtons) {
  auto& d = this->driver_;
  auto& rec = this->rec_;
  auto& main = this->Main();
  auto& convert = main.template Get<TButton>("ConvertButton");
  d.Show(main);
  d.Click(convert);
  EXPECT_EQ(rec.Count("ConvertButtonClick"), 1);
  convert.SetEnabled(false);
  // A disabled button takes neither a click nor Return, so the count stays 1.
  d.Click(convert);
  d.Press(convert, Key::Return);
  EXPECT_EQ(rec.Count("ConvertButtonClick"), 1);
  main.Hide();

  auto& about = this->About();
  d.Show(about);
  // The link is a label with hit_test true and an on_click, the only label that takes a click.
  d.Click(about.template Get<TLabel>("WebLinkLabel"));
  EXPECT_EQ(rec.Count("WebLinkLabelClick"), 1);
  about.Hide();
}

TYPED_TEST_P(BackendConformance, TabWalksTheControlsInTheirOrderAndSkipsHiddenAndDisabledOnes) {
  auto& d = this->driver_;
  auto& main = this->Main();
  d.Show(main);
  // The walk wraps: 12 names twice, then the first again, is 25 steps.
  Strings twice = kMainTabOrder;
  twice.insert(twice.end(), kMainTabOrder.begin(), kMainTabOrder.end());
  twice.push_back(kMainTabOrder.front());
  EXPECT_EQ(d.TabWalk(main, static_cast<int>(twice.size())), twice);
  // The memo passed the Tab on rather than taking it as text.
  EXPECT_EQ(main.template Get<TMemo>("OutputMemo").Lines().Count(), 0);

  main.template Get<TButton>("ConvertButton").SetVisible(false);
  main.template Get<TButton>("AboutButton").SetEnabled(false);
  Strings without = kMainTabOrder;
  std::erase(without, "ConvertButton");
  std::erase(without, "AboutButton");
  without.push_back(without.front());
  // Hidden ConvertButton and disabled AboutButton are both skipped, leaving 10 names plus the
  // wrap, 11 steps.
  EXPECT_EQ(d.TabWalk(main, static_cast<int>(without.size())), without);
  main.Hide();

  auto& about = this->About();
  d.Show(about);
  Strings round = kAboutTabOrder;
  round.push_back(round.front());
  // Four controls plus the wrap; the labels, the link included, are not in the walk.
  EXPECT_EQ(d.TabWalk(about, static_cast<int>(round.size())), round);
  about.Hide();
}

TYPED_TEST_P(BackendConformance, ReturnAndSpacePressTheFocusedButtonOnly) {
  auto& d = this->driver_;
  auto& about = this->About();
  d.Show(about);
  auto& ok = about.template Get<TButton>("OKButton");
  d.Press(ok, Key::Return);
  d.Press(ok, Key::Space);
  // Return and Space each press the focused OK once.
  EXPECT_EQ(this->rec_.Count("OKButtonClick"), 2);
  d.Press(ok, Key::Escape);
  d.Press(about.template Get<TMemo>("SysInfoMemo"), Key::Return);
  // Escape does not press OK, and Return on the memo presses no button.
  EXPECT_EQ(this->rec_.Count("OKButtonClick"), 2);
  about.Hide();
}

TYPED_TEST_P(BackendConformance, ABusyWindowShowsTheHourglassOverEveryControl) {
  auto& d = this->driver_;
  auto& about = this->About();
  d.Show(about);
  auto& link = about.template Get<TLabel>("WebLinkLabel");
  auto& memo = about.template Get<TMemo>("SysInfoMemo");
  auto& ok = about.template Get<TButton>("OKButton");
  // Each control shows its own shape: the link's hand cursor from its description, the memo's text
  // beam and the button's arrow.
  EXPECT_EQ(d.PointerOver(link), Pointer::Hand);
  EXPECT_EQ(d.PointerOver(memo), Pointer::Text);
  EXPECT_EQ(d.PointerOver(ok), Pointer::Arrow);
  ok.SetEnabled(false);
  about.SetCursor(TCursor::crHourGlass);
  // The window's hourglass overrides every control's own shape, the disabled OK included.
  for (const auto& c : about.Controls()) EXPECT_EQ(d.PointerOver(*c), Pointer::Busy) << c->Name();
  about.SetCursor(TCursor::crDefault);
  ok.SetEnabled(true);
  EXPECT_EQ(d.PointerOver(link), Pointer::Hand);
  EXPECT_EQ(d.PointerOver(memo), Pointer::Text);
  // Restoring the default cursor brings back each control's own shape.
  EXPECT_EQ(d.PointerOver(ok), Pointer::Arrow);
  about.Hide();
}

TYPED_TEST_P(BackendConformance, TheCloseButtonAsksTheModel) {
  auto& d = this->driver_;
  auto& main = this->Main();
  d.Show(main);
  this->rec_.close_action = TCloseAction::caNone;
  // With caNone the handler is asked, but the window stays shown and the model stays visible.
  d.CloseButton(main);
  EXPECT_EQ(this->rec_.Count("FormClose"), 1);
  EXPECT_TRUE(d.Showing(main));
  EXPECT_TRUE(main.Visible());
  this->rec_.close_action = TCloseAction::caHide;
  d.CloseButton(main);
  EXPECT_EQ(this->rec_.Count("FormClose"), 2);
  // caHide hides both the native window and the model.
  EXPECT_FALSE(d.Showing(main));
  EXPECT_FALSE(main.Visible());
}

TYPED_TEST_P(BackendConformance, TheMessageBoxShowsTheTextWithOneOkButton) {
  auto& d = this->driver_;
  auto& main = this->Main();
  d.Show(main);
  std::optional<MessageBoxView> seen;
  d.WhenMessageBox([&](const MessageBoxView& v) { seen = v; });
  ShowMessage("Error: Ąčęėįšųūž ąčęėįšųūž <b>&");
  ASSERT_TRUE(seen.has_value());
  // The text arrives verbatim: angle brackets and the ampersand are not read as markup or
  // shortcuts.
  EXPECT_EQ(seen->text, "Error: Ąčęėįšųūž ąčęėįšųūž <b>&");
  EXPECT_EQ(seen->buttons, Strings{"OK"});
}

TYPED_TEST_P(BackendConformance, AnExceptionFromAHandlerIsShownAndTheProgramGoesOn) {
  auto& d = this->driver_;
  auto& rec = this->rec_;
  auto& main = this->Main();
  d.Show(main);
  auto& convert = main.template Get<TButton>("ConvertButton");
  struct Case {
    std::function<void()> raise;
    string shown;
  };
  // An Exception and a std::runtime_error show their messages; a thrown int, which has no message,
  // shows empty text.
  const Case cases[] = {
      {[] { throw Exception("Error: Something broke."); }, "Error: Something broke."},
      {[] { throw std::runtime_error("bad thing"); }, "bad thing"},
      {[] { throw 42; }, ""},
  };
  int presses = 0;
  for (const Case& c : cases) {
    rec.extra["ConvertButtonClick"] = [&](TObject*) { c.raise(); };
    std::optional<MessageBoxView> seen;
    d.WhenMessageBox([&](const MessageBoxView& v) { seen = v; });
    d.Click(convert);
    ++presses;
    ASSERT_TRUE(seen.has_value()) << c.shown;
    EXPECT_EQ(seen->text, c.shown);
    // The press is counted even though its handler threw.
    EXPECT_EQ(rec.Count("ConvertButtonClick"), presses);
  }
  rec.extra.clear();
  d.Click(convert);
  EXPECT_EQ(rec.Count("ConvertButtonClick"), presses + 1);
  // After the three failures, a plain click still works and the window is still shown.
  EXPECT_TRUE(d.Showing(main));
}

TYPED_TEST_P(BackendConformance, RunShowsTheMainWindowAndAboutModallyOverIt) {
  auto& d = this->driver_;
  auto& rec = this->rec_;
  MainForm* main = nullptr;
  AboutForm* about = nullptr;
  // CreateForm makes each form from its class alone, through g_recorder set in SetUp; the main
  // form is created first.
  this->app_.CreateForm(main);
  this->app_.CreateForm(about);
  std::vector<TModalResult> results;
  // Both rounds are expected to return mrCancel, whether About is closed by OK's handler or by the
  // close button.
  rec.extra["AboutButtonClick"] = [&](TObject*) { results.push_back(about->ShowModal()); };
  rec.extra["OKButtonClick"] = [&](TObject*) { about->Close(); };
  bool blocked[2] = {false, false};
  auto about_round = [&](int round) {
    // Runs while About is modal: it records whether About blocks the other windows, then closes
    // it, by OK in round 0 and by the close button in round 1.
    d.WhenModal(*about, [&, round] {
      EXPECT_TRUE(d.Showing(*about));
      blocked[round] = d.BlocksOthers(*about);
      if (round == 0) {
        d.Click(about->template Get<TButton>("OKButton"));
      } else {
        d.CloseButton(*about);
      }
    });
    d.Click(main->template Get<TButton>("AboutButton"));
    // ShowModal has returned by the time the click returns, so About is hidden and no longer
    // blocking.
    EXPECT_FALSE(d.Showing(*about));
    EXPECT_FALSE(d.BlocksOthers(*about));
  };
  bool ran = false;
  // Runs inside the event loop that Run starts; closing the main window then ends Run.
  d.Soon([&] {
    EXPECT_TRUE(d.Showing(*main));
    EXPECT_FALSE(d.Showing(*about));
    about_round(0);
    about_round(1);
    main->Close();
    ran = true;
  });
  this->app_.Run();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(this->app_.Terminated());
  EXPECT_TRUE(blocked[0]);
  EXPECT_TRUE(blocked[1]);
  EXPECT_EQ(results, (std::vector<TModalResult>{mrCancel, mrCancel}));
  // FormShow is About's handler, raised once per modal showing. FormClose is the main window's
  // handler, raised only by main->Close().
  EXPECT_EQ(rec.Count("FormShow"), 2);
  EXPECT_EQ(rec.Count("OKButtonClick"), 1);
  EXPECT_EQ(rec.Count("FormClose"), 1);
  EXPECT_FALSE(d.Showing(*main));
}

TYPED_TEST_P(BackendConformance, FileDialogsOfferTheFiltersAndReturnTheChoice) {
  auto& d = this->driver_;
  auto& main = this->Main();
  d.Show(main);
  struct Case {
    bool save;
    const char* filter;
    int index;
    Strings offered;   // the names, without the patterns a back end may add
    FileDialogChoice choice;
    // The FilterIndex expected after a confirmed choice.
    int chosen;
  };
  const string fresh = d.PathFor("nėra dar.txt"), out = d.PathFor("out.txt"), x = d.PathFor("x");
  // A chosen filter index of 0 leaves FilterIndex as it was set, as in the first and third cases.
  // An empty path stands for cancelling, so Execute returns false and the last case checks nothing
  // further.
  const Case cases[] = {
      {false, "All files (*.*)|*.*|Text files (*.txt)|*.txt", 1, {"All files", "Text files"}, {fresh, 0}, 1},
      {true, "ffdata files (*.ffdata)|*.ffdata|Text files (*.txt)|*.txt", 1, {"ffdata files", "Text files"},
       {out, 2}, 2},
      // A trailing name without patterns is offered for every file.
      {true, "Text files (*.txt)|*.txt|Everything", 2, {"Text files", "Everything"}, {x, 0}, 2},
      {false, "Text files (*.txt)|*.txt", 1, {"Text files"}, {"", 0}, 0},
  };
  for (const Case& c : cases) {
    std::optional<FileDialogView> seen;
    d.WhenFileDialog([&](const FileDialogView& v) {
      seen = v;
      return c.choice;
    });
    std::unique_ptr<TCommonDialog> dialog;
    if (c.save) {
      dialog = std::make_unique<TSaveDialog>(&main);
    } else {
      dialog = std::make_unique<TOpenDialog>(&main);
    }
    dialog->Filter = c.filter;
    dialog->FilterIndex = c.index;
    const bool confirmed = dialog->Execute();
    ASSERT_TRUE(seen.has_value()) << c.filter;
    EXPECT_EQ(seen->save, c.save) << c.filter;
    ASSERT_EQ(seen->filters.size(), c.offered.size()) << c.filter;
    for (std::size_t i = 0; i < c.offered.size(); ++i)
      EXPECT_EQ(seen->filters[i].substr(0, c.offered[i].size()), c.offered[i]) << c.filter;
    EXPECT_EQ(seen->selected, c.index) << c.filter;
    EXPECT_EQ(confirmed, !c.choice.path.empty()) << c.filter;
    if (confirmed) {
      EXPECT_EQ(dialog->FileName, c.choice.path) << c.filter;
      EXPECT_EQ(dialog->FilterIndex, c.chosen) << c.filter;
    }
  }
}

// Every test defined above must be named here; each back end's driver instantiates the suite.
REGISTER_TYPED_TEST_SUITE_P(BackendConformance, WindowsAreBuiltAsDescribed, ModelChangesAreShownAndRaiseNoEvent,
                            AnchoredControlsFollowTheWindowSize, AListRaisesOneEventPerChangeFromEitherSide,
                            AHandlerChangingTheListDuringTheUsersChoiceIsNotEchoed,
                            ACheckBoxRaisesOneEventPerChange, TextTravelsAsUtf8BothWays,
                            AReadOnlyBoxShowsTheProgramsTextAndRefusesTyping,
                            ClicksReachButtonsAndTheLinkButNotDisabledButtons,
                            TabWalksTheControlsInTheirOrderAndSkipsHiddenAndDisabledOnes,
                            ReturnAndSpacePressTheFocusedButtonOnly, ABusyWindowShowsTheHourglassOverEveryControl,
                            TheCloseButtonAsksTheModel, TheMessageBoxShowsTheTextWithOneOkButton,
                            AnExceptionFromAHandlerIsShownAndTheProgramGoesOn,
                            RunShowsTheMainWindowAndAboutModallyOverIt,
                            FileDialogsOfferTheFiltersAndReturnTheChoice);

}  // namespace vesmira::widgets::conformance

// The control models on the headless back end: the event rules the windows
// rely on, what the peer is told, and the application object's loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "widgets/headless/headless_backend.h"
#include "widgets/widgets.h"
#include "tests/support/temp_dir.h"

namespace vesmira::widgets {
namespace {

using headless::HeadlessBackend;

// A form built from a description given by the test.
class TestForm : public TForm {
 public:
  // Loads the description inside the constructor, so FindControl works as soon as the form exists;
  // a description that names a handler missing from the table makes construction throw, as
  // MissingHandlerMakesConstructionFail checks.
  TestForm(TObject* owner, const FormDescription& d, const HandlerTable& h) : TForm(owner) { LoadDescription(d, h); }
};

// The array order differs from tab_order on purpose: TabOrderAndCursorHistory expects Box, Button,
// List, Edit, Memo. Label has no tab_order and is left out of that list, and with hit_test false
// its clicks are dropped until SetHitTest(true). Edit and Memo name no handlers, so they raise no
// events.
const ControlDescription kControls[] = {
    {.kind = ControlKind::ComboBox, .name = "List", .tab_order = 2, .on_change = "ListChange"},
    {.kind = ControlKind::CheckBox, .name = "Box", .text = "Box", .tab_order = 0, .on_change = "BoxChange"},
    {.kind = ControlKind::Button, .name = "Button", .text = "Go", .tab_order = 1, .on_click = "ButtonClick"},
    {.kind = ControlKind::Label, .name = "Label", .text = "Plain", .hit_test = false, .on_click = "LabelClick"},
    {.kind = ControlKind::Edit, .name = "Edit", .tab_order = 3},
    {.kind = ControlKind::Memo, .name = "Memo", .tab_order = 4},
};
// The form name "TestForm" is the first key of every MirrorOf lookup, the prefix of every Changes
// entry and the name in the cursor history.
const FormDescription kForm{.name = "TestForm", .caption = "Test", .client_width = 300, .client_height = 200,
                            .on_show = "FormShow", .on_close = "FormClose", .controls = kControls};

// Each test gets a fresh application driven by the headless back end. The handlers log every
// event's name and sender in order, so tests can compare whole event sequences.
class WidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture relies on the global Application pointing at this fixture's app_, and checks it
    // before a back end is attached.
    ASSERT_EQ(Application, &app_);
    auto backend = std::make_unique<HeadlessBackend>();
    // Keeps a raw pointer before the move hands ownership to app_; it stays valid for as long as
    // app_ does.
    backend_ = backend.get();
    app_.SetBackend(std::move(backend));
    // Registers every notify handler that kControls and kForm name, so LoadDescription finds them
    // all. The name is a string literal captured by pointer.
    for (const char* name : {"ListChange", "BoxChange", "ButtonClick", "LabelClick", "FormShow"})
      handlers_.notify[name] = [this, name](TObject* sender) {
        // Records the event before on_event_ runs, so an event still appears in the log when the
        // test hook changes state or throws.
        events_.push_back(name);
        senders_.push_back(sender);
        if (on_event_) on_event_(name);
      };
    handlers_.close["FormClose"] = [this](TObject*, TCloseAction& action) {
      events_.push_back("FormClose");
      // The action comes from close_action_, so a test can turn a close into a refusal by setting
      // caNone.
      action = close_action_;
    };
  }

  // Replaces any earlier form; the application object is the owner.
  TestForm& MakeForm() {
    form_ = std::make_unique<TestForm>(&app_, kForm, handlers_);
    return *form_;
  }
  template <class T>
  T& Control(const char* name) {
    // The name must belong to a control of type T.
    return *dynamic_cast<T*>(form_->FindControl(name));
  }
  // The peer shows what the model holds.
  void ExpectMirrored(const TComboBox& list) {
    // The mirror is the peer's copy of the control, looked up by form name and control name.
    const auto& m = backend_->MirrorOf("TestForm", "List");
    EXPECT_EQ(m.items, list.Items().Lines());
    EXPECT_EQ(m.item_index, list.ItemIndex());
  }
  int CountChanges(const std::string& what) {
    // Changes holds one "Form.Control:Property" entry per push to the peer; this counts exact
    // matches.
    return static_cast<int>(std::count(backend_->Changes().begin(), backend_->Changes().end(), what));
  }

  TApplication app_;
  HeadlessBackend* backend_ = nullptr;
  HandlerTable handlers_;
  std::unique_ptr<TestForm> form_;
  std::vector<std::string> events_;
  std::vector<TObject*> senders_;
  std::function<void(const std::string&)> on_event_;
  // caHide by default, so a close hides the form.
  TCloseAction close_action_ = TCloseAction::caHide;
};

TEST_F(WidgetsTest, ListSelectionRaisesChangeOnlyWhenTheIndexChanges) {
  MakeForm();
  auto& list = Control<TComboBox>("List");
  list.Items().Add("a");
  list.Items().Add("b");
  list.Items().Add("c");
  EXPECT_EQ(list.ItemIndex(), -1) << "adding items never selects";
  EXPECT_TRUE(events_.empty());
  ExpectMirrored(list);

  // Each step sets an index by code or as the user and states the index that must result and
  // whether ListChange fires. Out-of-range values clamp to -1: 7 after index 0 gives -1 and fires,
  // then -1 again fires nothing; -5 after index 1 also gives -1 and fires.
  struct Step {
    const char* what;
    int index;
    bool by_user;
    int expected_index;
    bool raises;
  } steps[] = {
      {"code selects 1", 1, false, 1, true},
      {"code selects 1 again", 1, false, 1, false},
      {"user selects 2", 2, true, 2, true},
      {"user selects 2 again", 2, true, 2, false},
      {"code selects 0", 0, false, 0, true},
      {"code selects out of range", 7, false, -1, true},
      {"code selects -1 again", -1, false, -1, false},
      {"user selects 1", 1, true, 1, true},
      {"code selects negative", -5, false, -1, true},
  };
  for (const Step& s : steps) {
    // Cleared on each step so the size check counts only that step's events.
    events_.clear();
    if (s.by_user) {
      backend_->UserSelect(list, s.index);
    } else {
      list.SetItemIndex(s.index);
    }
    EXPECT_EQ(list.ItemIndex(), s.expected_index) << s.what;
    EXPECT_EQ(events_.size(), s.raises ? 1u : 0u) << s.what;
    if (s.raises) {
      // The sender passed to the handler must be the list itself.
      EXPECT_EQ(senders_.back(), &list) << s.what;
    }
    // The peer must match the model after code and user changes alike.
    ExpectMirrored(list);
  }
}

TEST_F(WidgetsTest, ClearingAListLeavesNoSelectionAndRaisesNothing) {
  MakeForm();
  auto& list = Control<TComboBox>("List");
  for (const char* s : {"a", "b"}) list.Items().Add(s);
  list.SetItemIndex(1);
  events_.clear();
  // The index drops from 1 to -1, yet Clear raises no ListChange.
  list.Clear();
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(list.Items().Count(), 0);
  EXPECT_TRUE(events_.empty());
  ExpectMirrored(list);
  // Items().Clear() is the same thing.
  for (const char* s : {"x", "y"}) list.Items().Add(s);
  list.SetItemIndex(0);
  events_.clear();
  list.Items().Clear();
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_TRUE(events_.empty());
  ExpectMirrored(list);
  // The first selection after a clear is a change again, even of item 0.
  list.Items().Add("z");
  // The index was -1 after the clear, so selecting 0 counts as a change and fires once.
  list.SetItemIndex(0);
  EXPECT_EQ(events_.size(), 1u);
}

TEST_F(WidgetsTest, CheckBoxRaisesChangeOnlyOnAStateChange) {
  MakeForm();
  auto& box = Control<TCheckBox>("Box");
  struct Step {
    bool value;
    bool by_user;
    bool raises;
  } steps[] = {{false, false, false}, {true, false, true}, {true, false, false}, {true, true, false},
               {false, true, true},   {false, true, false}, {true, true, true},   {false, false, true}};
  for (const Step& s : steps) {
    events_.clear();
    // The ternary picks the user path or the code path; only the side effects matter.
    s.by_user ? backend_->UserSetChecked(box, s.value) : box.SetIsChecked(s.value);
    EXPECT_EQ(box.IsChecked(), s.value);
    EXPECT_EQ(events_.size(), s.raises ? 1u : 0u) << s.value << s.by_user;
    EXPECT_EQ(backend_->MirrorOf("TestForm", "Box").checked, s.value);
  }
}

TEST_F(WidgetsTest, UserActionsAreNotEchoedButHandlerChangesAre) {
  MakeForm();
  auto& list = Control<TComboBox>("List");
  auto& box = Control<TCheckBox>("Box");
  auto& edit = Control<TEdit>("Edit");
  for (const char* s : {"a", "b", "c"}) list.Items().Add(s);
  // Empties the change record, so only pushes made after this point are counted.
  backend_->ClearRecord();

  backend_->UserSelect(list, 1);
  backend_->UserSetChecked(box, true);
  backend_->UserSetText(edit, "typed");
  EXPECT_EQ(edit.Text(), "typed");
  // User actions update the model without being echoed back to the peer; the front entry is
  // printed only when the check fails.
  EXPECT_TRUE(backend_->Changes().empty()) << backend_->Changes().front();

  // A handler that moves the list elsewhere: that change reaches the peer.
  on_event_ = [&](const std::string& name) {
    // A code change made from inside a handler that a user action set off.
    if (name == "BoxChange") list.SetItemIndex(2);
  };
  backend_->UserSetChecked(box, false);
  // The handler's SetItemIndex is pushed to the peer exactly once, though it runs inside a user
  // action.
  EXPECT_EQ(CountChanges("TestForm.List:ItemIndex"), 1);
  ExpectMirrored(list);
  // Trace: UserSelect(1) gives ListChange and checking the box gives BoxChange, both before the
  // hook is set. Unchecking gives BoxChange, whose hook moves the list to 2 and fires a nested
  // ListChange. The edit fires nothing because it names no handler.
  EXPECT_EQ(events_, (std::vector<std::string>{"ListChange", "BoxChange", "BoxChange", "ListChange"}));
}

TEST_F(WidgetsTest, MemoLinesAndUserText) {
  MakeForm();
  auto& memo = Control<TMemo>("Memo");
  memo.Lines().Add("one");
  memo.Lines().Add("two");
  EXPECT_EQ(backend_->MirrorOf("TestForm", "Memo").lines, (std::vector<std::string>{"one", "two"}));
  backend_->ClearRecord();
  // CR LF, a lone CR and a lone LF each end a line, giving four lines, and no change is pushed
  // back.
  backend_->UserSetText(memo, "a\r\nb\rc\nd");
  EXPECT_EQ(memo.Lines().Lines(), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_TRUE(backend_->Changes().empty());
  memo.Lines().Clear();
  EXPECT_EQ(memo.Lines().Count(), 0);
  EXPECT_TRUE(backend_->MirrorOf("TestForm", "Memo").lines.empty());

  // Lines added in parts: the peer is told of each part alone.
  backend_->ClearRecord();
  // The trailing break adds no empty line, and the next part starts on a new line rather than
  // continuing "b".
  memo.AppendLines("a\r\nb\n");
  memo.AppendLines("c\rd");
  // Even an empty part is reported to the peer, which is why three LinesAdded entries are
  // expected.
  memo.AppendLines("");
  const std::vector<std::string> all{"a", "b", "c", "d"};
  EXPECT_EQ(memo.Lines().Lines(), all);
  EXPECT_EQ(backend_->MirrorOf("TestForm", "Memo").lines, all);
  // Holds 4 after the last, empty part, which added no lines.
  EXPECT_EQ(memo.AppendedFrom(), 4);
  EXPECT_EQ(backend_->Changes(), std::vector<std::string>(3, "TestForm.Memo:LinesAdded"));
}

TEST_F(WidgetsTest, AReadOnlyEditIgnoresTheUsersTextButNotTheProgramsOwn) {
  MakeForm();
  auto& edit = Control<TEdit>("Edit");
  EXPECT_FALSE(edit.ReadOnly());
  edit.SetText("set");
  edit.SetReadOnly(true);
  EXPECT_TRUE(backend_->MirrorOf("TestForm", "Edit").read_only);
  // Turning read-only on is pushed exactly once.
  EXPECT_EQ(CountChanges("TestForm.Edit:ReadOnly"), 1);
  // A back end reporting typing anyway: the model keeps its text.
  edit.UserSetText("typed");
  EXPECT_EQ(edit.Text(), "set");
  // Read-only blocks only user text: text set by code still changes and reaches the peer.
  edit.SetText("set again");
  EXPECT_EQ(backend_->MirrorOf("TestForm", "Edit").text, "set again");
  edit.SetReadOnly(false);
  // Once read-only is off, the user's text is taken again.
  edit.UserSetText("typed");
  EXPECT_EQ(edit.Text(), "typed");
}

TEST_F(WidgetsTest, StepsRunOnePerTurnOfTheLoopUntilDoneOrStopped) {
  std::vector<std::string> seen;
  TSteps steps;
  int left = 3;
  // Start only schedules the callback; returning false ends the steps. With left at 3, the
  // callback runs three times.
  steps.Start([&] {
    seen.push_back("step");
    return --left > 0;
  });
  EXPECT_TRUE(seen.empty()) << "nothing runs before the loop does";
  EXPECT_TRUE(steps.Running());
  // Stopped by the user's action between two steps, and by its end.
  TSteps cancelled;
  cancelled.Start([&] {
    seen.push_back("cancelled");
    return true;
  });
  auto gone = std::make_unique<TSteps>();
  gone->Start([&] {
    seen.push_back("gone");
    return true;
  });
  // Destroyed before the loop starts, so "gone" never appears in seen.
  gone.reset();
  backend_->QueueEvent([&] {
    seen.push_back("user");
    // Cancels between two steps, so "cancelled" runs only once.
    cancelled.Cancel();
  });
  backend_->QueueEvent([&] { seen.push_back("user"); });
  // With no main form, Run returns once nothing is left to do, which RanDry confirms. The expected
  // trace: the first turn runs step, cancelled and the first user event; the second runs step and
  // the second user event; the third runs the last step, which returns false.
  app_.Run();
  EXPECT_TRUE(backend_->RanDry());
  EXPECT_EQ(seen, (std::vector<std::string>{"step", "cancelled", "user", "step", "user", "step"}));
  EXPECT_FALSE(steps.Running());
  EXPECT_FALSE(cancelled.Running());
}

TEST_F(WidgetsTest, ClicksReachHandlersOnlyWhenTheControlCanTakeThem) {
  MakeForm();
  auto& button = Control<TButton>("Button");
  auto& label = Control<TLabel>("Label");
  button.UserClick();
  EXPECT_EQ(events_, std::vector<std::string>{"ButtonClick"});
  // A disabled button drops the click.
  button.SetEnabled(false);
  button.UserClick();
  // Re-enabled before hiding, so the third click tests visibility alone.
  button.SetEnabled(true);
  button.SetVisible(false);
  button.UserClick();
  // Only the first click reached the handler.
  EXPECT_EQ(events_.size(), 1u);
  EXPECT_FALSE(backend_->MirrorOf("TestForm", "Button").visible);
  label.UserClick();  // not hit-testable
  EXPECT_EQ(events_.size(), 1u);
  label.SetHitTest(true);
  label.UserClick();
  EXPECT_EQ(events_.back(), "LabelClick");
}

TEST_F(WidgetsTest, ExceptionFromAUserActionIsShownAndTheProgramGoesOn) {
  MakeForm();
  auto& button = Control<TButton>("Button");
  struct Case {
    std::function<void()> thrower;
    // Text expected in the shown message: the message of Exception, what() of a standard
    // exception, and empty text for any other thrown value.
    std::string shown;
  } cases[] = {
      {[] { throw Exception("Disk on fire"); }, "Disk on fire"},
      {[] { throw std::runtime_error("standard trouble"); }, "standard trouble"},
      {[] { throw 42; }, ""},
  };
  for (const Case& c : cases) {
    // Also empties the message record, so each case sees exactly its own message.
    backend_->ClearRecord();
    // Throws from inside the click handler, which UserClick must catch.
    on_event_ = [&](const std::string&) { c.thrower(); };
    // The error is shown instead of escaping to the test.
    EXPECT_NO_THROW(button.UserClick());
    EXPECT_EQ(backend_->Messages(), std::vector<std::string>{c.shown});
  }
  // From code, the exception goes to the caller.
  auto& box = Control<TCheckBox>("Box");
  on_event_ = [](const std::string&) { throw Exception("from code"); };
  // A change made by code passes the handler's exception straight to the caller.
  EXPECT_THROW(box.SetIsChecked(true), Exception);
}

TEST_F(WidgetsTest, MissingHandlerMakesConstructionFail) {
  // Drops the handler that the button's description names.
  handlers_.notify.erase("ButtonClick");
  try {
    MakeForm();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The error message must name the missing handler.
    EXPECT_NE(e.Message().find("ButtonClick"), std::string::npos);
  }
}

TEST_F(WidgetsTest, TabOrderAndCursorHistory) {
  auto& form = MakeForm();
  std::vector<std::string> names;
  for (TControl* c : form.TabOrderList()) names.push_back(c->Name());
  // Sorted by tab_order: Box 0, Button 1, List 2, Edit 3, Memo 4; Label has no tab order and is
  // absent.
  EXPECT_EQ(names, (std::vector<std::string>{"Box", "Button", "List", "Edit", "Memo"}));
  form.SetCursor(TCursor::crHourGlass);
  // Setting the cursor it already has is not sent again, so the history holds two entries.
  form.SetCursor(TCursor::crHourGlass);
  form.SetCursor(TCursor::crDefault);
  using Entry = std::pair<std::string, TCursor>;
  EXPECT_EQ(backend_->CursorHistory(),
            (std::vector<Entry>{{"TestForm", TCursor::crHourGlass}, {"TestForm", TCursor::crDefault}}));
}

TEST_F(WidgetsTest, ShowModalRunsOnShowAndEndsWhenTheScriptCloses) {
  auto& form = MakeForm();
  // Without a script the window is closed at once, as with its close button.
  EXPECT_EQ(form.ShowModal(), mrCancel);
  EXPECT_EQ(events_, (std::vector<std::string>{"FormShow", "FormClose"}));
  EXPECT_FALSE(form.Visible());
  EXPECT_FALSE(backend_->Showing("TestForm"));

  events_.clear();
  bool was_modal = false;
  // The script runs while the form is modal and showing. Setting a modal result ends ShowModal
  // with that result.
  backend_->QueueModal([&](TForm& f) {
    was_modal = f.InModal() && f.Visible() && backend_->Showing("TestForm");
    Control<TButton>("Button").UserClick();
    f.SetModalResult(mrOk);
  });
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_TRUE(was_modal);
  EXPECT_EQ(events_, (std::vector<std::string>{"FormShow", "ButtonClick"}));
  // Both ShowModal calls showed the window.
  EXPECT_EQ(backend_->ShowCount("TestForm"), 2);

  // A close handler that refuses keeps the window open (Action caNone).
  close_action_ = TCloseAction::caNone;
  form.Show();
  // With caNone the close handler refuses, so the form stays visible.
  form.UserClose();
  EXPECT_TRUE(form.Visible());
}

// A function-local static, because form constructors cannot reach the fixture; it lasts across
// tests, so each test clears it first.
std::vector<std::string>& CreationLog() {
  static std::vector<std::string> log;
  return log;
}
struct First : TForm {
  explicit First(TObject* o) : TForm(o) { CreationLog().push_back("First"); }
};
struct Second : TForm {
  explicit Second(TObject* o) : TForm(o) { CreationLog().push_back("Second"); }
};

// CreateForm only records the forms until Run creates them in order. The first form created
// becomes the main form, and only that form is shown.
TEST_F(WidgetsTest, RunCreatesRecordedFormsInOrderAndClosingTheMainFormEndsTheLoop) {
  std::vector<std::string>& log = CreationLog();
  log.clear();
  First* first = nullptr;
  Second* second = nullptr;
  app_.Initialize();
  app_.CreateForm(first);
  app_.CreateForm(second);
  EXPECT_TRUE(log.empty()) << "CreateForm before Run only records";
  bool closed_in_loop = false;
  backend_->QueueEvent([&] {
    EXPECT_TRUE(first->Visible());
    EXPECT_FALSE(second->Visible());
    // Closing the main form ends the loop at once.
    first->UserClose();
    closed_in_loop = true;
  });
  // Must never run; its being left in the queue is why RanDry is false below.
  backend_->QueueEvent([] { ADD_FAILURE() << "the loop went on after the main form closed"; });
  app_.Run();
  EXPECT_EQ(log, (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(app_.MainForm(), first);
  EXPECT_TRUE(closed_in_loop);
  EXPECT_TRUE(app_.Terminated());
  EXPECT_FALSE(backend_->RanDry());
}

TEST_F(WidgetsTest, FileDialogsAskTheBackEndWithTheirFilter) {
  TOpenDialog open;
  open.Filter = "All files (*.*)|*.*|Text files (*.txt)|*.txt";
  // Answers are used in order; nullopt stands for the user cancelling.
  backend_->QueueOpenAnswer("/tmp/chosen.txt");
  backend_->QueueOpenAnswer(std::nullopt);
  EXPECT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName, "/tmp/chosen.txt");
  EXPECT_FALSE(open.Execute());
  // A cancelled Execute returns false and keeps the earlier FileName.
  EXPECT_EQ(open.FileName, "/tmp/chosen.txt") << "a cancel changes nothing";
  TSaveDialog save;
  save.Filter = "Text files (*.txt)|*.txt";
  EXPECT_FALSE(save.Execute()) << "an unscripted dialog is cancelled";
  // All three requests are recorded, including the cancelled open at index 1 and the unscripted
  // save.
  ASSERT_EQ(backend_->Dialogs().size(), 3u);
  EXPECT_EQ(backend_->Dialogs()[0].kind, FileDialogRequest::Kind::Open);
  EXPECT_EQ(backend_->Dialogs()[0].filter, open.Filter);
  EXPECT_EQ(backend_->Dialogs()[2].kind, FileDialogRequest::Kind::Save);
  EXPECT_EQ(backend_->Dialogs()[2].filter, save.Filter);
}

// Splits at '|' into description and pattern pairs. Empty text gives no entries, and a description
// with no pattern gets "*".
TEST(FilterTest, ParsesPairs) {
  const auto two = ParseFilter("ffdata files (*.ffdata)|*.ffdata|Text files (*.txt)|*.txt");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].description, "ffdata files (*.ffdata)");
  EXPECT_EQ(two[0].patterns, "*.ffdata");
  EXPECT_EQ(two[1].description, "Text files (*.txt)");
  EXPECT_EQ(two[1].patterns, "*.txt");
  EXPECT_TRUE(ParseFilter("").empty());
  const auto odd = ParseFilter("Everything");
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].patterns, "*");
}

// Splits at ';', trims spaces and tabs, and drops empty pieces, so text holding only separators
// gives nothing.
TEST(FilterTest, SplitsPatternsAtSemicolonsAndTrimsThem) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitPatterns("*.txt"), V{"*.txt"});
  EXPECT_EQ(SplitPatterns("*.b; *.c ;;\t*.d"), (V{"*.b", "*.c", "*.d"}));
  EXPECT_EQ(SplitPatterns(" ; "), V{});
  EXPECT_EQ(SplitPatterns(""), V{});
}

// Rectangles read as left, top, width and height, as the cases show. Anchors on both edges of an
// axis stretch the size by the delta. Only a right or bottom anchor moves the position: with
// akRight|akBottom and delta -30,-40, left 10 becomes -20 and top 20 becomes -20. A size that
// would go below zero is clamped: width 100-500 and height 50-60 both give 0.
TEST(AnchorTest, EachAxisFollowsItsAnchoredEdges) {
  const TRect put{10, 20, 100, 50};
  struct Case {
    TAnchors anchors;
    int dx, dy;
    TRect expected;
  } cases[] = {
      {akLeft | akTop, 30, 40, {10, 20, 100, 50}},
      {akLeft | akTop | akRight, 30, 40, {10, 20, 130, 50}},
      {kAnchorsAll, 30, 40, {10, 20, 130, 90}},
      {akRight | akBottom, 30, 40, {40, 60, 100, 50}},
      {akRight | akBottom, -30, -40, {-20, -20, 100, 50}},
      // Without anchors it stays where it was put, as left and top do.
      {0, 30, 40, {10, 20, 100, 50}},
      {akTop | akBottom, 30, 40, {10, 20, 100, 90}},
      // Shrunk past nothing: no negative size.
      {kAnchorsAll, -500, -60, {10, 20, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AnchoredBounds(put, c.anchors, c.dx, c.dy), c.expected)
        << int(c.anchors) << " " << c.dx << "," << c.dy;
}

TEST(TextFileTest, DecodesMarksAndEightBitText) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"\xEF\xBB\xBF\xC4\x84s", "\xC4\x84s"},             // UTF-8 with mark: mark dropped
      {"\xC4\x8D" "ia", "\xC4\x8D" "ia"},                 // UTF-8 without mark
      {std::string("\xFF\xFE\x04\x01", 4) + std::string("a\0", 2), "\xC4\x84" "a"},  // UTF-16LE
      {std::string("\xFE\xFF\x01\x0D", 4), "\xC4\x8D"},   // UTF-16BE
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},  // surrogate pair
      {"\xE0\xE8", "\xC3\xA0\xC3\xA8"},                   // not UTF-8: 8-bit text
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},       // an encoded surrogate is no UTF-8
      {"\xC1\xBF", "\xC3\x81\xC2\xBF"},                   // nor an overlong form led by C1
      {"", ""},
  };
  // Each case maps raw file bytes to UTF-8 text. A byte order mark picks the encoding and is
  // dropped. Bytes that are not valid UTF-8 fall back to 8-bit text, and empty input gives empty
  // text.
  for (const Case& c : cases) EXPECT_EQ(DecodeTextFile(c.bytes), c.text);
}

TEST(TextFileTest, LoadFromFileSplitsLinesAndFailsLoudly) {
  const test::TempDir dir;
  const auto path = dir.path() / "lines.txt";
  {
    // Binary mode writes the bytes exactly as given, with no newline translation.
    std::ofstream out(path, std::ios::binary);
    out << "\xEF\xBB\xBFone\r\ntwo\n\nthree";
  }
  TStrings lines;
  lines.LoadFromFile(path.string());
  // The mark is dropped, CR LF and LF both end lines, a blank line is kept, and a last line
  // without a break still counts.
  EXPECT_EQ(lines.Lines(), (std::vector<std::string>{"one", "two", "", "three"}));
  std::filesystem::remove(path);
  // Loading a file that no longer exists throws rather than leaving the lines quietly empty.
  EXPECT_THROW(lines.LoadFromFile(path.string()), Exception);
}

}  // namespace
}  // namespace vesmira::widgets

/*
 * Lets a worker thread put a question or a message box before the user and block until it is
 * answered. JobAsker takes an id, posts the request to the GUI thread and waits on the shared
 * state's condition variable. JobQuestions shows the box there and files the answer under that id.
 * The state is held by shared pointer, so a worker still waiting after the window is gone has it
 * to read. Close wakes every waiter with No and ends the box on screen, and Reopen lets questions
 * through again. QuestionReporter translates the core's texts and hands them to the asker.
 */
#include "gui/common/job_questions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <map>
#include <mutex>

#include "gui/common/core_text.h"
#include "platform/trace.h"

namespace lyr {

// Shared by the asker copies and their JobQuestions; mutex guards closed, next_id and answers.
struct JobQuestionsState {
  std::mutex mutex;
  std::condition_variable answered;
  bool closed = false;
  uint64_t next_id = 1;
  std::map<uint64_t, bool> answers;  // given answers, until their worker takes them
  QPointer<JobQuestions> questions;  // read on the GUI thread only
};

namespace {

QMessageBox::Icon BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Warning:
      break;
  }
  return QMessageBox::Warning;
}

// notify_all wakes every waiting worker; each one checks for its own id.
void Answer(JobQuestionsState& state, uint64_t id, bool yes) {
  std::lock_guard lock(state.mutex);
  state.answers[id] = yes;
  state.answered.notify_all();
}

}  // namespace

// Returns true only for a Yes, or an Ok to a message, given while the questions were open.
bool JobAsker::Ask(const JobQuestion& question) const {
  // On the GUI thread the wait would stop the box it waits for.
  if (QThread::currentThread() == qApp->thread()) return false;
  auto state = state_;
  uint64_t id;
  {
    std::lock_guard lock(state->mutex);
    // Once closed, no box is posted and the answer is No at once.
    if (state->closed) return false;
    id = state->next_id++;
  }
  // Posted to the application, which outlives every window: a window gone
  // meanwhile answers No.
  QMetaObject::invokeMethod(
      qApp,
      [state, id, question] {
        // The window was destroyed after the request was posted: the waiter still needs an answer,
        // so it gets No.
        if (state->questions.isNull()) {
          Answer(*state, id, false);
          return;
        }
        state->questions->Show(id, question);
      },
      Qt::QueuedConnection);
  std::unique_lock lock(state->mutex);
  // Wakes on its own answer or on Close; answers meant for other ids stay in the map for their own
  // workers.
  state->answered.wait(lock, [&] { return state->closed || state->answers.count(id) != 0; });
  const auto it = state->answers.find(id);
  // After Close, even a Yes already filed counts as No.
  const bool yes = it != state->answers.end() && it->second && !state->closed;
  // The entry is removed so the map holds only answers not yet taken.
  if (it != state->answers.end()) state->answers.erase(it);
  return yes;
}

JobQuestions::JobQuestions(QWidget* owner, JobBoxStyle style)
    : owner_(owner), style_(std::move(style)), state_(std::make_shared<JobQuestionsState>()) {
  state_->questions = this;
}

// The pointer is cleared first, so requests still queued answer No instead of reaching this
// object.
JobQuestions::~JobQuestions() {
  state_->questions = nullptr;
  Close();
}

void JobQuestions::Close() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->answered.notify_all();
  }
  // done emits finished, whose handler files that box's answer; the worker has already woken
  // through closed.
  if (!box_.isNull()) box_->done(QMessageBox::No);
}

void JobQuestions::Reopen() {
  std::lock_guard lock(state_->mutex);
  state_->closed = false;
}

// Widens a message box so its caption fits: a spacer row spanning every column, as wide as the
// title text plus room for the title bar's icon and buttons. A layout that is not a grid is left
// alone.
void FitCaption(QMessageBox* box) {
  // Room for the caption, the title bar's icon and its three buttons.
  constexpr int kTitleBarExtras = 160;
  auto* grid = qobject_cast<QGridLayout*>(box->layout());
  if (grid == nullptr) return;
  const int width = box->fontMetrics().horizontalAdvance(box->windowTitle()) + kTitleBarExtras;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                grid->columnCount());
}

void JobQuestions::Show(uint64_t id, const JobQuestion& question) {
  bool closed;
  {
    std::lock_guard lock(state_->mutex);
    closed = state_->closed;
  }
  // Closed in the meantime, or no window left to hold the box: No without showing anything.
  if (closed || owner_.isNull()) {
    Answer(*state_, id, false);
    return;
  }
  const bool asking = question.kind == JobQuestion::Kind::kQuestion;
  const QMessageBox::Icon icon =
      asking && style_.question_mark ? QMessageBox::Question : BoxIcon(question.icon);
  auto* box = new QMessageBox(icon, question.caption, question.text,
                              asking ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner_.data());
  box->setObjectName(asking ? style_.question_name : style_.message_name);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // No is the default, so pressing Enter does not confirm.
  if (asking) box->setDefaultButton(QMessageBox::No);
  if (!question.detail.isEmpty()) box->setInformativeText(question.detail);
  FitCaption(box);
  box_ = box;
  std::shared_ptr<JobQuestionsState> state = state_;
  // For a question, Yes alone counts; for a message, Ok. Escape or the title bar's close leave no
  // matching button, so they give No.
  connect(box, &QMessageBox::finished, this, [this, state, box, id, asking](int) {
    const QAbstractButton* clicked = box->clickedButton();
    const QMessageBox::StandardButton wanted = asking ? QMessageBox::Yes : QMessageBox::Ok;
    const bool yes =
        clicked != nullptr && box->standardButton(const_cast<QAbstractButton*>(clicked)) == wanted;
    // Only cleared while it is still the box last shown, since a later Show may have replaced it.
    if (box_ == box) box_ = nullptr;
    Answer(*state, id, yes);
  });
  if (!style_.trace_prefix.isEmpty()) {
    // With the trace on: the box and where its default button is, once shown.
    const QByteArray prefix = style_.trace_prefix.toUtf8();
    // Runs 100 ms after the box opens, in the box's context, so the timer is dropped if the box
    // goes first.
    QTimer::singleShot(100, box, [box, prefix] {
      const QAbstractButton* button = box->defaultButton();
      if (button == nullptr) button = box->buttons().value(0);
      if (button == nullptr) return;
      const QPoint at = button->mapToGlobal(button->rect().center());
      Trace("%s: box \"%s\", its button at %d,%d\n", prefix.constData(), box->text().toUtf8().constData(),
            at.x(), at.y());
    });
  }
  box->open();
}

// Question texts and captions pass through CoreText; the warning icon is used unless the style
// asks for the question mark.
bool QuestionReporter::Ask(const std::string& text, const std::string& caption) {
  return asker_.Ask(
      {JobQuestion::Kind::kQuestion, CoreText(text), CoreText(caption), MessageIcon::Warning, {}});
}

bool QuestionReporter::AskAbout(const std::string& text, const std::string& caption,
                                const std::string& detail) {
  return asker_.Ask({JobQuestion::Kind::kQuestion, CoreText(text), CoreText(caption), MessageIcon::Warning,
                     QString::fromStdString(detail)});
}

// Ask is used only to wait until the box is dismissed; its result is dropped.
void QuestionReporter::Message(const std::string& text, const std::string& caption, MessageIcon icon) {
  asker_.Ask({JobQuestion::Kind::kMessage, CoreText(text), CoreText(caption), icon, {}});
}

}  // namespace lyr

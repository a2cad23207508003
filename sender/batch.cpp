// SPDX-License-Identifier: MIT
#include "sender/batch.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/restricted.h"
#include "frame/state.h"
#include "frame/vocabulary.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"
#include "sender/batch_state.h"
#include "sender/block_state.h"
#include "sender/file_info.h"
#include "sender/input_file.h"
#include "sender/interrupt_test.h"
#include "sender/limits.h"
#include "sender/progress.h"
#include "sender/settings.h"
#include "sender/summary.h"
#include "sender/tree.h"
#include "sender/xysend.h"
#include "sender/zcommand.h"
#include "sender/zmodem_state.h"
#include "sender/zsession.h"

namespace sender {

namespace {

constexpr const char* kNoFilesCommand = "echo \"kw: Can't open any requested files\"";
using sender_limits::kWorkingName;

// The protocol chosen for one open file: the batch's only decision between
// them.  OK, ZSKIP or ERROR (or INTERRUPT_TEST_OVER from the ZMODEM data).
int send_by_protocol(char* working, const FileStatus* status, bool standard_input) {
  int64_t size = status != nullptr ? static_cast<int64_t>(status->size) : 0;
  if (XmodemMode != 0) {
    announce_xmodem(working, status);
    return wctx(size);
  }
  if (await_receiver(working) != OK) return ERROR;
  if (ZmodemSeen) {
    std::size_t length = build_file_info(working, status, standard_input);
    return offer_file(TxBuffer, length);
  }
  if (send_info_block(working, status, standard_input) != OK) return ERROR;
  summary_answered();  // block 0 acknowledged (or, in G mode, sent)
  return wctx(size);
}

// No named file could be opened: the far end is told so, through its
// command facility when it speaks ZMODEM, else by the cancel sequence.
int tell_no_files() {
  if (XmodemMode != 0) {
    send_cancel();
    std::fputs("\r\nCan't open any requested files.\r\n", stderr);
    return ERROR;
  }
  CommandMode = true;
  CommandText = kNoFilesCommand;
  // A receiver that never became ready is cancelled, and so is one that
  // cannot be shown the text (it does not speak ZMODEM): twice when both.
  if (wait_receiver_start() != OK) send_cancel();
  if (ZmodemSeen) {
    if (send_command(CommandText, std::strlen(CommandText) + 1, CommandOrigin::Notice) != OK) send_cancel();
  } else {
    send_cancel();
  }
  ExitCode = 1;
  return OK;
}

// -u, once the receiver has the file: deleted only when what was announced
// and sent is still all of it.  A file that changed while it was sent is
// kept and counts as not sent in full.
void delete_sent_file(const char* name, const FileStatus* sent) {
  if (sent == nullptr) {
    std::fprintf(stderr, "\r\n%s: %s: not a regular file, not deleted\r\n", Progname, shown_name(name).text);
    return;
  }
  if (!unchanged_since(name, *sent)) {
    std::fprintf(stderr, "\r\n%s: %s changed while it was sent: not sent in full, not deleted\r\n", Progname,
                 shown_name(name).text);
    ExitCode |= 1;
    return;
  }
  (void)std::remove(name);
}

// One name counted: a file that can be read and sent counts in
// FilesRemaining and its size in *bytes (saturating).
void count_one(const char* name, int k, int64_t* bytes) {
  if (Verbose >= kShowDebug) {
    std::fprintf(stderr, "\nCountem: %03d %s ", k, shown_name(name).text);
    std::fflush(stderr);
  }
  FileStatus status{};
  bool counted = std::strcmp(name, "-") != 0 && can_read(name) && status_of_name(name, &status) &&
                 !cannot_be_sent(status);
  if (counted) {
    FilesRemaining += 1;
    *bytes += static_cast<int64_t>(status.size);
    if (*bytes > INT32_MAX) *bytes = INT32_MAX;
  }
  if (Verbose >= kShowDebug)
    std::fprintf(stderr, " %" PRId64, counted ? static_cast<int64_t>(status.size) : int64_t{-1});
}

// --recursive: a name that is a directory is a tree.
bool names_tree(const char* name) { return SendTrees && std::strcmp(name, "-") != 0 && is_tree(name); }

// The files of the tree `name`, one after the other, as send_one_file sends
// each: OK, or ERROR or INTERRUPT_TEST_OVER as soon as one gives it.  An
// entry that cannot be taken counts in OpenFailures.
int send_tree(const char* name) {
  TreeWalk walk;
  if (!tree_open(&walk, name, true)) {
    OpenFailures += 1;
    return OK;
  }
  for (;;) {
    switch (tree_next(&walk)) {
      case TreeEntry::File: {
        reset_file_send_state();
        int result = send_one_file(walk.path, walk.path + walk.announced_at);
        if (result != ERROR && result != INTERRUPT_TEST_OVER) break;
        tree_close(&walk);
        return result;
      }
      case TreeEntry::Failed: OpenFailures += 1; break;
      case TreeEntry::End: return OK;
    }
  }
}

}  // namespace

void countem(int count, char** names) {
  FilesRemaining = 0;
  int64_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    if (!names_tree(names[i])) {
      count_one(names[i], count - 1 - i, &bytes);
      continue;
    }
    TreeWalk walk;
    if (!tree_open(&walk, names[i], false)) continue;
    for (TreeEntry e; (e = tree_next(&walk)) != TreeEntry::End;) {
      if (e == TreeEntry::File) count_one(walk.path, count - 1 - i, &bytes);
    }
  }
  BytesRemaining = static_cast<int32_t>(bytes);
  if (Verbose >= kShowDebug)
    std::fprintf(stderr, "\ncountem: Total %d %ld\n", FilesRemaining, static_cast<long>(BytesRemaining));
}

int send_batch(int count, char** names) {
  BlockCrc = false;
  FirstBlock = true;
  for (int i = 0; i < count; ++i) {
    reset_file_send_state();
    int result = names_tree(names[i]) ? send_tree(names[i]) : send_one_file(names[i]);
    if (result == ERROR || result == INTERRUPT_TEST_OVER) return result;
  }
  reset_file_send_state();
  if (FilesOpened == 0) return tell_no_files();
  if (ZmodemSeen) {
    end_session();
  } else if (XmodemMode == 0) {
    char end_of_batch[kWorkingName] = {};
    if (send_file_header(end_of_batch) == ERROR) return ERROR;
    // The block's progress text is the last on the console: end its line.
    if (Verbose == kShowProgress) std::fputs("\r\n", stderr);
  }
  return OK;
}

int send_one_file(const char* name, const char* as_name) {
  char working[kWorkingName];
  std::size_t length = std::strlen(as_name != nullptr ? as_name : name);
  if (RestrictedShell && restricted_name_violation(name)) {
    send_cancel();
    std::fprintf(stderr, "\r\n%s:\tSecurity Violation\r\n", Progname);
    return ERROR;
  }
  if (std::strcmp(name, "-") == 0 && HelperMode) {
    std::fprintf(stderr, "\r\n%s: -: standard input is the line (-P -), not sent\r\n", Progname);
    OpenFailures += 1;
    return OK;
  }
  if (std::strcmp(name, "-") == 0) {
    const char* oname = std::getenv("ONAME");
    if (oname != nullptr && *oname != 0 && std::strlen(oname) < kWorkingName - 1) {
      std::snprintf(working, sizeof working, "%s", oname);
    } else {
      std::snprintf(working, sizeof working, "s%d.kw", 0);
    }
    open_standard_input();
  } else {
    if (length > kWorkingName - 2) {
      std::fprintf(stderr, "\r\n%s: %s: name too long, not sent\r\n", Progname, shown_name(name).text);
      OpenFailures += 1;
      return OK;
    }
    std::memcpy(working, as_name != nullptr ? as_name : name, length + 1);
    AnnounceDirectories = as_name != nullptr;
    if (!open_input(name)) {
      std::fprintf(stderr, "\r\n%s: cannot open %s: %s\r\n", Progname, shown_name(name).text,
                   std::strerror(InputErrno));
      OpenFailures += 1;
      return OK;
    }
  }
  FileStatus status{};
  bool have_status = status_of_input(&status);
  if (have_status && cannot_be_sent(status)) {
    if (status.directory) {
      std::fprintf(stderr, "\r\n%s: %s: is a directory, not sent\r\n", Progname, shown_name(name).text);
    } else {
      std::fprintf(stderr, "\r\n%s: %s: 4 GiB or more, too large to send\r\n", Progname, shown_name(name).text);
    }
    close_input();
    OpenFailures += 1;
    return OK;
  }
  FilesOpened += 1;
  // A length is announced only where the size is the count of the bytes to
  // come: a FIFO, a device or a file of /proc goes as standard input does,
  // without one, so that the receiver takes all of its data.
  const FileStatus* announced = have_status && size_is_length(status) ? &status : nullptr;
  summary_begin();
  progress_restart(name, announced != nullptr ? static_cast<int64_t>(announced->size) : -1);
  int result = send_by_protocol(working, announced, input_is_standard());
  if (result == INTERRUPT_TEST_OVER) return result;  // the program ends with the test's status
  summary_end(name, have_status ? &status : nullptr, result);
  if (result == ERROR) return ERROR;
  // A receiver that says it cannot take the file: not sent, which the
  // status tells.
  if (result == ZSKIP && ReceiverRefusal != Refusal::None) ExitCode |= 1;
  if (result == ZSKIP) return OK;  // declined: not sent, so not deleted
  // Standard input has no file behind it to delete; a file that happens to
  // be named "-" was never sent and is kept.
  if (DeleteAfterSend != 0 && std::strcmp(name, "-") != 0) delete_sent_file(name, announced);
  return OK;
}

}  // namespace sender

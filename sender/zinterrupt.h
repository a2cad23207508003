// SPDX-License-Identifier: MIT
// The interrupt signal while a file's ZMODEM data goes out.  A first
// interrupt is the protocol's: the frame in progress is given up and the
// sender waits for the receiver's next header, which puts both sides in step
// again.  A second one while that is done, or within kSecondInterruptMs
// after the data went on, is the user's wish to stop: it ends the program as
// on_signal does.  The handler only records the signal and when it came; the
// stream decides what it means once the wait it ended has returned
// (take_interrupt).  From each frame start to the end of the data the signal
// goes to on_interrupt, which runs only inside the line's waits; at all other
// times of the ZMODEM session it is ignored.
#pragma once

namespace sender {

// The handler: sets InterruptPending and records when the interrupt came.
// Async-signal-safe.
void on_interrupt(int signal);

// A frame starts: the signal goes to on_interrupt, and once a first
// interrupt has been handled the data goes on: from now runs the time within
// which another one is a second.
void interrupt_data_goes_on();

// The stream acts on the interrupt pending (InterruptPending, cleared here).
// A first one says so at once, after a progress line under way is ended:
// "kw: interrupted; press Ctrl-C again to stop".  A second one ends the
// program here, as on_signal(SIGINT) does: the cancel sequence, "kw: caught
// signal 2; exiting", status 130.  Under -T each interrupt is the
// protocol's, nothing is said, and the signal is ignored until the next
// frame.
void take_interrupt();

// The data is over (ZEOF goes out, or the file ended otherwise): the signal
// is ignored again and an interrupt that came with the last bytes dropped.
// A first one handled meanwhile leaves the time for a second running from
// when it came.
void interrupt_data_over();

// The start values: no interrupt so far (reset_sender_state).
void reset_interrupt_state();

}  // namespace sender

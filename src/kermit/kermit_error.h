// KERMIT error packets both ways: the text of one the peer sent, and the
// one this side sends when it ends a transfer.
#pragma once

// message = the text of the error packet just read, as "Remote: \"...\"".
void TakeRemoteMessage();

// A transfer that this side ends (the cancel key, the tries used up, a
// refused name, a full disk, a packet out of place): the peer is told with
// an error packet carrying message (it would go on sending, or waiting,
// otherwise), and what it still had on its way is swallowed until the line
// has been quiet a moment, so that it is neither shown nor typed to the
// remote.  Nothing goes out before the peer has answered the send-init, or
// when the peer ended the transfer itself.
void EndWithPeer();

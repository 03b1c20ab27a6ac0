#pragma once
// File descriptors of the whole process, shared by every listener in it.
// Qt's listener retries an accept that failed for want of a descriptor at
// once, so the event loop would spin while nobody is served. Every listener
// of the service is watched here instead: when an accepted connection took
// the last of a few spare descriptors, all of them pause, and they resume once a
// descriptor is free again (after a socket of theirs has closed, or on a
// short retry for descriptors freed elsewhere in the process).
class QTcpServer;

namespace tertul::server::descriptors {

void Watch(QTcpServer* listener);
void Unwatch(QTcpServer* listener);
// After accepting: pauses every watched listener when fewer than a few
// spare descriptors are left, and returns true then.
bool CheckAfterAccept();
// After closing a socket: resumes the listeners when the spare descriptors
// are free again.
void Released();
// Whether the listeners are paused for want of descriptors.
bool Paused();

// Raises the soft limit of open descriptors to the hard one; false where
// there is no such limit to raise or it cannot be raised.
bool RaiseLimit();
// Sets the soft limit of open descriptors to count (at most the hard one);
// false where there is no such limit or it cannot be set.
bool SetLimit(int count);

}  // namespace tertul::server::descriptors

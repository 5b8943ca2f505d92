#pragma once

#include <QCoro/QCoroTask>

class NotesController;

// Recordings cut short by a crash, taken into the library at the next start.
namespace recording_adoption {

// Every recording whose mark still lies beside it (see
// audio_service::OpenRecording) and that the library does not hold, in a
// notebook or in the trash, is added to the notebook of the page where it
// began (or, when that page is gone, to the notebook it began in), with the
// length of the sound its file holds; the file's header is mended first when
// its sizes fell behind the sound. A recording under one second is deleted,
// as the editor drops those; one whose notebook is gone stays for a later
// start. Marks go once the library holding their recording is saved. Gives
// the number of recordings added; never fails.
QCoro::Task<int> adoptInterrupted(NotesController &controller);

} // namespace recording_adoption

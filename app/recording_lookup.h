#pragma once

#include "models.h"

#include <algorithm>

// A notebook's recording by its id.
namespace recording_lookup {

// The recording of that id as the notebook holds it now, or null. Look it up
// again after every wait: the list changes, and a player's copy goes stale
// (its transcript grows in the notebook's own).
inline AudioRecording *find(Notebook &notebook, const QString &id)
{
    const auto it = std::find_if(notebook.recordings.begin(), notebook.recordings.end(),
                                 [&](const AudioRecording &r) { return r.id == id; });
    return it == notebook.recordings.end() ? nullptr : &*it;
}

inline const AudioRecording *find(const Notebook &notebook, const QString &id)
{
    return find(const_cast<Notebook &>(notebook), id);
}

} // namespace recording_lookup

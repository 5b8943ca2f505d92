#pragma once

#include "models.h"

class NotesController;
class StudyServer;

// The study records of a term of use on the semester library, made by the
// program's own preparation code against a study server on loopback (the
// account must be signed in to it): every page prepared (a page slot each),
// four study sets per notebook (a quiz prepared with its connections, then
// flash cards, summary and mind map made from it without a request), a review
// state for every card those sets give, rated once, the last 100 attempts and
// an ask history for every notebook. Saved on the controller's store.
namespace semester {

void addStudyTerm(NotesController &controller);

// The semester library with its term of study records, made against the
// server (whose owner account this program signs in as).
Library termLibrary(StudyServer &server);

// The library `times` over: each copy of a notebook with new ids for it and
// its pages and its study records copied along under those ids (their long
// texts made distinct per copy, as other pages' texts would be), so that a
// larger library holds the same kind of records for every page.
Library scaled(const Library &library, int times);

} // namespace semester

#pragma once

class QWidget;

namespace vyl::shots {

// The shared controls side by side for looking at them: the category column
// (a long name among sixty categories), the age rating and new badges at
// the callers' sizes, a glass and a plain panel and the cast strip. Its
// content is registered as the movie section's content; the category
// column as the section's first category.
QWidget *controlsGallery();

} // namespace vyl::shots

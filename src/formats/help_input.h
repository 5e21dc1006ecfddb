// The file formats' part of the help text: the formats read no input keywords of their own.
#pragma once

namespace brix {

//! Called at the end of the help text; prints nothing.
void helpInput();

}  // namespace brix

// The frame pictures drawn for the codec's tests serve these tests too; they
// are compiled into this test program from their one source.
#include "slicer/renderer/img/png/frames_helpers.cpp"

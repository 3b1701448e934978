// The small HTTP server written for the uploader's tests receives the frames
// these tests upload; it is compiled into this test program from its source.
#include "network/http_server_helpers.cpp"

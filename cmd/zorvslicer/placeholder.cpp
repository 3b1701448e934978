// Replaced by the command line's sources.

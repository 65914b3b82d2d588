// The object the Qt code's precompiled header is built beside.

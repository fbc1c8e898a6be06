"""What the Python test scripts share: the build's facts, the case runner CTest calls, and (beside
them) the helpers for processes, scratch homes and audio files."""

"""What the Python test scripts share: the build's facts (facts), the case runner CTest calls
(cases), and the helpers of the stages that drive real hosts: programs in process groups of their
own and the sweep for leftovers (processes), scratch homes (home), virtual X displays (display),
32-bit float WAV files (wavfile) and the plug-in's state as VST3 and LV2 hosts store it
(vst3state, lv2state)."""

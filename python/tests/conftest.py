"""The package under test: RFCORE_PACKAGE (the build tree's staged copy, set by CTest), else
whatever `import rfcore` finds."""
import os
import sys

if os.environ.get("RFCORE_PACKAGE"):
    sys.path.insert(0, os.environ["RFCORE_PACKAGE"])

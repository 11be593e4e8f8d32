"""The Python client on the real modules: the site lay_site.sh laid (both modules registered), the
runtime of the build tree, and the package from the source tree."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VELMORA_SOURCE_DIR"], "python"))


@pytest.fixture
def root():
    return os.environ["VELMORA_ROOT"]

#!/usr/bin/env python3
"""Entry point of the content generator; see tickwell_content/main.py."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tickwell_content.main import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())

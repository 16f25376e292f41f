"""What the end-to-end tests share: the bridge over pipes (`bridge`), the GTK test application
(`test_application`), the X keyboard (`keyboard`), the session's screen (`screens`) and the
drivers of the applications people use (`applications`). Test files import these; none changes
another's state."""

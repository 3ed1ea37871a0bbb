# Share-link parsers: nothing beyond the module's own dependencies.

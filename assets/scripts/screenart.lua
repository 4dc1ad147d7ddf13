-- The pictures of the options, high-score and submission screens, loaded before they open.
screenart = { "menu/screens/" }

"""The package's exceptions."""


class ConversionError(Exception):
    """A conversion could not be made; the message says what failed."""


class ConversionStopped(ConversionError):
    """The conversion was stopped (by the progress function or
    :meth:`Converter.cancel`) before it finished; nothing was written."""


class ConversionRefused(ConversionError, ValueError):
    """The library refused a value that only the input could judge (a crop
    outside the picture, a start past the end of the video)."""

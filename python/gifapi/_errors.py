"""The package's exceptions."""


class ConversionError(Exception):
    """A conversion could not be made; the message says what failed.

    ``code`` is the library's reason (a GIFAPIX_ERROR_ code of gifapi_ext.h)
    when the library failed it, 0 when the package refused before it ran."""

    def __init__(self, message: str, code: int = 0) -> None:
        super().__init__(message)
        self.code = code

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return (type(self), (str(self), self.code))


class ConversionStopped(ConversionError):
    """The conversion was stopped (by the progress function or
    :meth:`Converter.cancel`) before it finished; nothing was written."""


class ConversionRefused(ConversionError, ValueError):
    """The library refused a value that only the input could judge (a crop
    outside the picture, a start past the end of the video)."""


class SkippedInputWarning(UserWarning):
    """Some still images could not be read and are not in the GIF; the
    result's ``skipped`` lists each with its reason."""


class LargeOutputWarning(UserWarning):
    """Each frame of the GIF will be above 16 megapixels: the conversion may
    take long and need much memory and disk."""

"""Velmora automation client: creates the servers' objects by ProgID and calls their methods late
bound through the shared runtime (libvelmora-oleaut.so.1).

    >>> from velmora import Dispatch
    >>> printer = Dispatch("Vopri.rdmPrint")
    >>> printer.CriptografaSenha("segredo")
"""
from .dispatch import ComError, Dispatch
from .identity import caller_identity

__all__ = ["ComError", "Dispatch", "caller_identity"]

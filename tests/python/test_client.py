"""The Python client: the print server's methods, a card sale on one object, a failure's exception,
and what help() shows, each on a real module loaded through the runtime."""
import os
import pydoc
import threading

import pytest

from velmora import ComError, Dispatch, caller_identity

E_UNEXPECTED = -2147418113        # 0x8000FFFF
DISP_E_BADPARAMCOUNT = -2147352562  # 0x8002000E
CO_E_CLASSSTRING = -2147221005    # 0x800401F3


def test_print_server_methods_round_trip(root):
    printer = Dispatch("Vopri.rdmPrint")
    cipher = printer.CriptografaSenha("segredo")
    assert isinstance(cipher, str) and cipher
    assert printer.DescriptografaSenha(cipher) == "segredo"
    assert printer.ValidaSenha("segredo", cipher) == "1"
    assert printer.ValidaSenha("outra", cipher) == "0"
    assert printer.Impressoras("1", "1") is None
    assert printer.Print("1", "1") is None
    # Text goes to the server as UTF-16 and is written single-byte.
    assert printer.CriaArquivo("C:\\py-client.txt", "ação") == "1"
    with open(os.path.join(root, "py-client.txt"), "rb") as f:
        assert f.read() == "ação\r\n".encode("cp1252")


def test_names_are_matched_without_regard_to_case():
    printer = Dispatch("Vopri.rdmPrint")
    assert printer.descriptografasenha(printer.criptografasenha("x")) == "x"


@pytest.mark.parametrize("caller", [
    ("10.0.0.5", "CAIXA01", "PDV"),
    ("10.0.0.5", "CAIXA01", "PDV", "OPER01"),
    ("10.0.0.5", "CAIXA01", "PDV", "OPER01", "211"),
])
def test_a_caller_identity_goes_ahead_of_the_arguments(root, caller):
    printer = Dispatch("Vopri.rdmPrint", caller=caller)
    assert printer.CriaArquivo("C:\\with-caller.txt", "abc") == "1"
    with open(os.path.join(root, "with-caller.txt"), "rb") as f:
        assert f.read() == b"abc\r\n"


def test_identity_text_has_the_fixed_widths():
    basic = caller_identity("10.1.2.3", "CAIXA", "PDV")
    assert basic.startswith("\u00AB#\u00BB") and len(basic) == 3 + 4 + 15 + 10
    assert basic[3:7] == "\x0a\x01\x02\x03"
    full = caller_identity("10.1.2.3", "CAIXA", "PDV", "OPER1", "212")
    assert full.startswith("\u00AB$\u00BB") and len(full) == 3 + 46 and full.endswith("212  ")


def test_a_card_sale_on_one_object():
    zelto = Dispatch("Zelto.rdmZelto")
    assert zelto.configuraSitef("127.0.0.1", "00000001", "SE000001") == 0
    assert zelto.iniciaSiTef(3, "10000", "123", "20241214", "103000", "OPER01", "") == 10000
    step = None
    for answer in ["", "", "4111111111111111", "1230", "1", "1", "", "", "", "", "", "", ""]:
        step = zelto.continuaTransacao(0, 0, 0, 0, answer, 2001, 0)
    assert step == ("Resposta=0#Comando=0#TipoCampo=-1#tamMinimo=0#tamMaximo=0"
                    "#Buffer=TRANSACAO APROVADA#TamBuffer=2001#Continua=0")
    assert zelto.finalizaTransacao(1, "123", "20241214", "103000") is None


def test_a_failing_method_raises_with_its_code_source_and_description(root):
    printer = Dispatch("Vopri.rdmPrint")
    with pytest.raises(ComError) as failure:
        printer.CriaArquivo("C:\\no\\such\\folder\\x.txt", "x")
    assert failure.value.hresult == E_UNEXPECTED
    assert failure.value.source == "Vopri.rdmPrint"
    assert "x.txt" in failure.value.description
    # The object goes on working after a failure.
    assert printer.DescriptografaSenha(printer.CriptografaSenha("y")) == "y"


def test_wrong_argument_count_and_unknown_class():
    printer = Dispatch("Vopri.rdmPrint")
    with pytest.raises(TypeError):
        printer.CriaArquivo("only-one")
    with pytest.raises(ComError) as unknown:
        Dispatch("Nada.rdmNada")
    assert unknown.value.hresult == CO_E_CLASSSTRING
    assert "Nada.rdmNada" in unknown.value.description
    with pytest.raises(AttributeError):
        printer.NoSuchMethod


def test_dir_and_help_show_the_methods_and_parameters():
    printer = Dispatch("Vopri.rdmPrint")
    assert {"ValidaSenha", "Print", "Impressoras", "CriptografaSenha", "DescriptografaSenha",
            "CriaArquivo"} <= set(dir(printer))
    text = pydoc.render_doc(printer, renderer=pydoc.plaintext)
    assert "CriaArquivo(self, P_FILENAME: 'str', P_TEXTO: 'str', /)" in text
    assert "(DispID 7)" in text
    zelto_text = pydoc.render_doc(Dispatch("Zelto.rdmZelto"), renderer=pydoc.plaintext)
    assert "iniciaSiTef(self, funcao: 'int', valor: 'str'" in zelto_text


def test_eight_threads_each_with_its_own_object_and_failures():
    problems = []

    def work():
        try:
            printer = Dispatch("Vopri.rdmPrint")
            for _ in range(10):
                assert printer.DescriptografaSenha(printer.CriptografaSenha("t")) == "t"
                with pytest.raises(ComError) as failure:
                    printer.CriaArquivo("C:\\no\\such\\folder\\x.txt", "x")
                assert failure.value.source == "Vopri.rdmPrint"
        except Exception as e:  # reported by the main thread
            problems.append(e)

    threads = [threading.Thread(target=work) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert problems == []

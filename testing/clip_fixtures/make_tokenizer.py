#!/usr/bin/python3
"""Trains a small unigram tokenizer like the image-text model's and writes it as tokenizer.json, with the
ids and normalised forms Debian's spm_encode and spm_normalize give for a table of texts.

make_tokenizer.py OUT_DIR. Writes OUT_DIR/tokenizer.json, OUT_DIR/tokenizer.model and
OUT_DIR/tokenizer_cases.json ([{"text", "ids", "normalized"}]).
"""

import base64
import json
import os
import subprocess
import sys
import tempfile

from sentencepiece import sentencepiece_model_pb2

WORDS = ("red blue green yellow photo of a the dog cat on in beach mountain snow city night street "
         "people person child family birthday party dinner table garden flower tree car bike river lake "
         "sunset sunrise sky cloud rain house kitchen window door book letter screenshot document meme "
         "café straße ñandú über élan naïve").split()

# Texts whose spm ids and normalised forms the tests compare with the reader's.
CASES = [
    "red", "blue", "a photo of a dog", "Straße", "café au lait", "Ｆｕｌｌｗｉｄｔｈ ＡＢＣ", "ﬁne ligature",
    "a   b\t\tc", "  leading and trailing  ", "emoji 🙂 here", "zebra quartz", "Ω ≈ ∑", "①②③", "ｶﾀｶﾅ",
    "e\u0301t\u00e9", "",
]


def corpus_lines():
    lines = []
    for i in range(600):
        a = WORDS[i % len(WORDS)]
        b = WORDS[(i * 7 + 3) % len(WORDS)]
        c = WORDS[(i * 13 + 5) % len(WORDS)]
        lines.append(f"{a} {b} {c}")
        lines.append(f"a photo of a {a} and a {b}")
    return lines


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        corpus = os.path.join(work, "corpus.txt")
        with open(corpus, "w", encoding="utf-8") as f:
            f.write("\n".join(corpus_lines()) + "\n")
        prefix = os.path.join(work, "tok")
        subprocess.run(["spm_train", f"--input={corpus}", f"--model_prefix={prefix}", "--vocab_size=400",
                        "--hard_vocab_limit=false",
                        "--model_type=unigram", "--byte_fallback=true", "--normalization_rule_name=nmt_nfkc",
                        "--pad_id=0", "--eos_id=1", "--unk_id=2", "--bos_id=-1", "--num_threads=1",
                        "--character_coverage=1.0", "--minloglevel=2"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(prefix + ".model", "rb") as f:
            model_bytes = f.read()
        model = sentencepiece_model_pb2.ModelProto()
        model.ParseFromString(model_bytes)
        texts = "\n".join(CASES) + "\n"
        ids = subprocess.run(["spm_encode", f"--model={prefix}.model", "--output_format=id"], input=texts,
                             capture_output=True, text=True, check=True).stdout.split("\n")
        normalized = subprocess.run(["spm_normalize", f"--model={prefix}.model"], input=texts,
                                    capture_output=True, text=True, check=True).stdout.split("\n")

    tokenizer = {
        "version": "1.0",
        "added_tokens": [],
        "normalizer": {"type": "Sequence", "normalizers": [
            {"type": "Replace", "pattern": {"String": " "}, "content": "\u2581"},
            {"type": "Precompiled",
             "precompiled_charsmap": base64.b64encode(model.normalizer_spec.precompiled_charsmap).decode()},
        ]},
        "model": {"type": "Unigram", "unk_id": 2, "byte_fallback": True,
                  "vocab": [[piece.piece, piece.score] for piece in model.pieces]},
    }
    with open(os.path.join(out, "tokenizer.json"), "w", encoding="utf-8") as f:
        json.dump(tokenizer, f, ensure_ascii=False)
    with open(os.path.join(out, "tokenizer.model"), "wb") as f:
        f.write(model_bytes)
    cases = [{"text": text, "ids": [int(i) for i in ids[n].split()], "normalized": normalized[n]}
             for n, text in enumerate(CASES)]
    with open(os.path.join(out, "tokenizer_cases.json"), "w", encoding="utf-8") as f:
        json.dump(cases, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()

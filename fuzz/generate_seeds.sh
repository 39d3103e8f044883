#!/bin/sh
# Seeds for the fuzz targets from the data generator, into OUT/NAME:
#   generate_seeds.sh DATAGEN OUT
# Two small data sets (CP932 with its weekly files, and UTF-8) give claims
# files, the drug master as CSV and ZIP, stock files of every style and the
# HOT code master as ZIP and as its text member.
set -eu
datagen=$1 out=$2
rm -rf "$out"
data=$out/data
mkdir -p "$data"
"$datagen" --profile small --weekly yes --out "$data/cp932" > /dev/null
"$datagen" --profile small --seed 2 --encoding utf-8 --out "$data/utf8" > /dev/null
mkdir -p "$data/hot" && (cd "$data/hot" && cmake -E tar xf "$data"/cp932/hot_master/*.zip)

# seed NAME PREFIX FILE...: the files as OUT/NAME/PREFIX<file name>
seed() {
  name=$1 prefix=$2
  shift 2
  mkdir -p "$out/$name"
  for file in "$@"; do cp "$file" "$out/$name/$prefix$(basename "$file")"; done
}
seed claims_reader "" "$data"/cp932/claims/*.cyo "$data"/cp932/weekly/claims/w01_*.cyo
seed claims_reader utf8_ "$data"/utf8/claims/*.cyo
seed claims_events "" "$data"/cp932/claims/*.cyo
seed text_decoder "" "$data"/cp932/claims/202404_shaho.cyo "$data"/cp932/stock/zaiko_tab_utf8bom.txt
seed text_decoder utf8_ "$data"/utf8/claims/202404_shaho.cyo
seed drug_master_csv "" "$data"/cp932/drug_master/y_master.csv
seed drug_master_csv utf8_ "$data"/utf8/drug_master/y_master.csv
seed drug_master_zip "" "$data"/cp932/drug_master/y_master.zip
seed stock_csv "" "$data"/cp932/stock/* "$data"/cp932/weekly/stock/stock_w01.csv
seed hot_master_zip "" "$data"/cp932/hot_master/*.zip
seed hot_master_txt "" "$data"/hot/*
for member in "$data"/hot/*; do
  seed hot_master_csv "" "$member"
  mv "$out/hot_master_csv/$(basename "$member")" "$out/hot_master_csv/$(basename "$member" .txt).csv"
done
rm -rf "$data"

// The help screen's cards: a short guide to the adopted-drug export.

export interface HelpCard {
  title: string;
  body: string;
}

export const HELP_CARDS: HelpCard[] = [
  {
    title: '使い方',
    body: '採用薬リスト作成ページで.cyoファイルを選択し、採用薬CSVを書き出します。出力先フォルダは事前選択のほか、書き出しボタンを押した時にも選択できます。',
  },
  {
    title: '入力できるファイル',
    body: '国保・社保の.cyoファイルに対応します。文字コードはCP932、Shift_JIS、UTF-8、UTF-8 BOMを自動判定します。',
  },
  {
    title: '出力されるCSV',
    body: '医薬品名とYJ/個別医薬品コードだけを出力します。複数コードがある場合はセミコロン区切りで出力します。',
  },
  {
    title: '出力されない情報',
    body: '患者氏名、患者ID、保険証情報、公費情報、医療機関名、医師名、住所、電話番号、レセプト行本文は出力しません。',
  },
  {
    title: 'よくあるエラー',
    body: '.cyo以外のファイル、読めない文字コード、医薬品マスター未設定、マスター未照合コード、不明なレコード種別は警告またはエラーとして表示します。',
  },
  {
    title: '手動アップロード',
    body: '出力CSVの内容を確認したうえで、ブラウザからTavrelカルドナへ手動アップロードします。アプリ内アップロード機能はありません。',
  },
];

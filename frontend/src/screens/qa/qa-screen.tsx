// The FAQ: the featured card on how demand is predicted, then Q02 onwards.
import { Badge } from '../../ui/badge';
import { Card, CardContent, CardHeader, CardTitle } from '../../ui/card';
import { ScreenHeader } from '../screen-header';
import { FAQ_ENTRIES, FEATURED_FAQ, faqNumber } from './faq-entries';

export function QaScreen() {
  return (
    <div className="flex flex-col gap-8">
      <ScreenHeader
        badge="QA"
        title="よくある質問"
        description="在庫予測、発注リスト、マスター取込、セキュリティについて、運用前に確認されやすい内容を優先度順にまとめています。"
      />
      <Card data-testid="faq-featured">
        <CardHeader>
          <div className="flex flex-wrap items-center gap-3">
            <Badge variant="success">最重要</Badge>
            <CardTitle>{FEATURED_FAQ.title}</CardTitle>
          </div>
        </CardHeader>
        <CardContent className="flex flex-col gap-4 text-sm leading-6">
          <p>{FEATURED_FAQ.opening}</p>
          <div className="grid gap-4 md:grid-cols-2">
            {FEATURED_FAQ.boxes.map((box) => (
              <section key={box.heading} className="border border-border p-4">
                <h3 className="mb-2 font-bold">{box.heading}</h3>
                <p className="text-muted-foreground">{box.text}</p>
              </section>
            ))}
          </div>
          <p className="border border-secondary-foreground/30 bg-secondary p-4 text-secondary-foreground">{FEATURED_FAQ.closing}</p>
        </CardContent>
      </Card>
      {FAQ_ENTRIES.map((entry, index) => (
        <Card key={entry.question} data-testid="faq-entry">
          <CardHeader>
            <div className="flex items-start gap-3">
              <Badge variant="secondary" className="shrink-0 font-mono">
                {faqNumber(index)}
              </Badge>
              <CardTitle className="pt-0.5">{entry.question}</CardTitle>
            </div>
          </CardHeader>
          <CardContent className="flex flex-col gap-2">
            {entry.answer.map((paragraph) => (
              <p key={paragraph} className="text-sm leading-6 text-muted-foreground">
                {paragraph}
              </p>
            ))}
          </CardContent>
        </Card>
      ))}
    </div>
  );
}

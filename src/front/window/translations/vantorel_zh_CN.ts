<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>vantorel::front::form_window</name>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Run again</source>
        <translation>再次运行</translation>
    </message>
    <message>
        <source>Copy failed links</source>
        <translation>复制失败的链接</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>显示</translation>
    </message>
    <message>
        <source>Browse…</source>
        <translation>浏览…</translation>
    </message>
    <message>
        <source>May be left empty: then no folder is chosen and the links are saved to the drive&apos;s default location.</source>
        <translation>可以留空：留空则不指定目录，转存到云盘的默认位置。</translation>
    </message>
    <message>
        <source>Choose the link file</source>
        <translation>选择链接文件</translation>
    </message>
    <message>
        <source>Choose the link file first.</source>
        <translation>请先选择链接文件。</translation>
    </message>
    <message>
        <source>Fill in the %1 first.</source>
        <translation>请先填写 %1。</translation>
    </message>
    <message>
        <source>Stopping…</source>
        <translation>正在停止…</translation>
    </message>
    <message>
        <source>Copied %1 failed links.</source>
        <translation>已复制 %1 个失败的链接。</translation>
    </message>
    <message>
        <source>estimating…</source>
        <translation>正在估算…</translation>
    </message>
    <message>
        <source>almost done</source>
        <translation>即将完成</translation>
    </message>
    <message>
        <source>Time left: %1</source>
        <translation>预计剩余时间：%1</translation>
    </message>
    <message>
        <source>Stopped by you. What was saved stays saved.</source>
        <translation>已由用户停止。已转存的文件保持不变。</translation>
    </message>
    <message>
        <source>Finished.</source>
        <translation>转存完成。</translation>
    </message>
    <message>
        <source>An unexpected error stopped the run.</source>
        <translation>转存因意外错误停止。</translation>
    </message>
    <message>
        <source>Stopped by a failure: %1</source>
        <translation>转存因错误停止：%1</translation>
    </message>
    <message>
        <source>Saved: %1, failed: %2, time taken: %3.</source>
        <translation>成功 %1 个，失败 %2 个，用时 %3。</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1 小时 %2 分</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 分 %2 秒</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>DialogTemplate</name>
    <message>
        <source>获取Quarn音乐文件：By Orvik Peldra</source>
        <translation>Get Quarn Music File: By Orvik Peldra</translation>
    </message>
    <message>
        <source>网页URL：</source>
        <translation>Page:</translation>
    </message>
    <message>
        <source>音乐URL：</source>
        <translation>Music:</translation>
    </message>
    <message>
        <source>读取URL</source>
        <translation>Read URL</translation>
    </message>
</context>
</TS>
